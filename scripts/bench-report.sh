#!/usr/bin/env bash
# The report run measured against the bare transfer of its replies, on the large benchmark site
# (200 devices x 5,000 punches, 2,000 users):
#   scripts/bench-report.sh [connections...]      (default: 1 4 16; release build needed)
# 1. bench_report: a whole run and a bare libcurl client sending the same event searches, with 1
#    and 4 connections, with the replies as they are and compressed (bs2sim --compress, gzip), in
#    one process; report_over_bare is the ratio of their wall times, wire_MB the bytes on the wire
#    against the decoded MB.
# 2. quillmere-cli report against a bs2sim process serving the same site, once per number of
#    connections, under /usr/bin/time -v: wall time, the client's CPU per event, its peak
#    resident memory and what each added connection adds to it; every output must be the same.
# Prefix with `taskset -c LIST` to keep the runs on some cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
for program in bench_report bs2sim quillmere-cli; do
  if [ ! -x "$bin/$program" ]; then
    echo "$bin/$program is missing: build first (scripts/build.sh)" >&2
    exit 1
  fi
done
connections=("$@")
if [ ${#connections[@]} -eq 0 ]; then
  connections=(1 4 16)
fi
events=1000000 # 200 devices x 5,000 punches in the window

work=$(mktemp -d)
sim=""
cleanup() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== report / bare transfer (bench_report)"
"$bin/bench_report" --benchmark_filter='BM_(WholeRun|BareTransfer)' >"$work/bench.out" 2>&1 || {
  cat "$work/bench.out" >&2
  exit 1
}
grep -E 'simdjson_|^BM_|Load Average' "$work/bench.out"
# The JSON parser's kernel: chosen at run time for this CPU (the programs are built for any
# x86-64), so the figures above and below depend on it.
context() { sed -n "s/^$1: //p" "$work/bench.out"; }
kernel="simdjson kernel: $(context simdjson_structure_kernel)"
kernel+=" ($(context simdjson_structure_kernel_description)), values $(context simdjson_values_kernel)"
echo "$kernel"

echo "== quillmere-cli report against bs2sim"
"$bin/bs2sim" --devices 200 --users 2000 --events-per-device 5000 --window-hours 24 \
  --write-site-settings "$work/site.reg" >"$work/bs2sim.out" 2>"$work/bs2sim.err" &
sim=$!
for _ in $(seq 600); do
  if [ -s "$work/bs2sim.out" ]; then
    break
  fi
  sleep 0.1
done
if [ ! -s "$work/bs2sim.out" ]; then
  echo "bs2sim did not start:" >&2
  cat "$work/bs2sim.err" >&2
  exit 1
fi
export QUILLMERE_CONFIG_DIR="$work/config"
"$bin/quillmere-cli" settings import "$work/site.reg" >/dev/null
# bs2sim's own account (its default login id and password).
echo admin | "$bin/quillmere-cli" login-test >/dev/null

# The value of one line of /usr/bin/time -v's report.
field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }
seconds() { # h:mm:ss or m:ss.ss
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'
}

printf '%-12s %10s %10s %14s %12s\n' connections "wall s" "CPU s" "CPU us/event" "peak RSS MB"
first_rss=""
first_n=""
for n in "${connections[@]}"; do
  /usr/bin/time -v -o "$work/time.$n" "$bin/quillmere-cli" report --all-zones \
    --clock-types in,out,count --read-back 48 --connections "$n" --format csv >"$work/out.$n"
  wall=$(field "Elapsed (wall clock) time (h:mm:ss or m:ss)" "$work/time.$n" | seconds)
  user=$(field "User time (seconds)" "$work/time.$n")
  sys=$(field "System time (seconds)" "$work/time.$n")
  rss_kb=$(field "Maximum resident set size (kbytes)" "$work/time.$n")
  awk -v n="$n" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss_kb" -v e="$events" \
    'BEGIN { printf "%-12s %10.2f %10.2f %14.2f %12.1f\n", n, w, u + s, (u + s) * 1e6 / e, r / 1024 }'
  if [ -z "$first_rss" ]; then
    first_rss=$rss_kb
    first_n=$n
  elif [ "$n" -gt "$first_n" ]; then
    awk -v a="$first_rss" -v b="$rss_kb" -v m="$first_n" -v n="$n" \
      'BEGIN { printf "  %.1f MB per connection added from %d to %d\n", (b - a) / 1024 / (n - m), m, n }'
  fi
  if ! cmp -s "$work/out.${connections[0]}" "$work/out.$n"; then
    echo "the report with $n connections differs from the one with ${connections[0]}" >&2
    exit 1
  fi
done
echo "rows: $(($(wc -l <"$work/out.${connections[0]}") - 1)), the same for every number of connections"
echo "$kernel"
