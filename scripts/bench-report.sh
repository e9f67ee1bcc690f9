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
#    With QUILLMERE_BENCH_REFERENCE_CLI (another build's quillmere-cli, such as the last release's)
#    that CLI runs too, alternating with ours in the same rounds, and both CPU-per-event figures
#    are printed side by side.
# The machine may be shared: the client and the simulator run on cores of their own
# (QUILLMERE_BENCH_CLIENT_CORES and QUILLMERE_BENCH_SERVER_CORES, taskset lists; by default the
# first four cores and the three after them, on a machine with at least eight), each figure is
# the median of QUILLMERE_BENCH_ROUNDS (5) rounds that alternate the runs it compares, and each
# line says the cores each side had and the load average when it was measured.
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
rounds=${QUILLMERE_BENCH_ROUNDS:-5}
if [ "$(nproc)" -ge 8 ]; then
  client_cores=${QUILLMERE_BENCH_CLIENT_CORES:-0-3}
  server_cores=${QUILLMERE_BENCH_SERVER_CORES:-4-6}
else
  client_cores=${QUILLMERE_BENCH_CLIENT_CORES:-0-$(($(nproc) - 1))}
  server_cores=${QUILLMERE_BENCH_SERVER_CORES:-$client_cores}
fi
# How many cores a taskset list names.
count_cores() {
  awk -v list="$1" 'BEGIN { n = split(list, parts, ","); total = 0
    for (i = 1; i <= n; i++) { m = split(parts[i], r, "-"); total += (m == 2 ? r[2] - r[1] + 1 : 1) }
    print total }'
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
sides="client cores $client_cores ($(count_cores "$client_cores")), simulator cores $server_cores ($(count_cores "$server_cores"))"
echo "$sides; medians of $rounds alternating rounds"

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
# Each round runs every whole run, then every bare transfer, in one process.
for round in $(seq "$rounds"); do
  QUILLMERE_BENCH_CLIENT_CORES=$client_cores QUILLMERE_BENCH_SERVER_CORES=$server_cores \
    "$bin/bench_report" --benchmark_filter='BM_(WholeRun|BareTransfer)' >"$work/bench.$round" 2>&1 || {
    cat "$work/bench.$round" >&2
    exit 1
  }
  echo "$(load)" >>"$work/loads"
  cp "$work/bench.$round" "$work/bench.out"
done
printf '%-28s %10s %10s %10s   %s\n' "run" "report ms" "bare ms" "ratio" "load average of each round"
for kind in connections:1/compressed:0 connections:4/compressed:0 connections:1/compressed:1 \
  connections:4/compressed:1; do
  whole=$(for r in $(seq "$rounds"); do grep "^BM_WholeRun/$kind/" "$work/bench.$r" | awk '{ print $2 }'; done | median)
  bare=$(for r in $(seq "$rounds"); do grep "^BM_BareTransfer/$kind/" "$work/bench.$r" | awk '{ print $2 }'; done | median)
  ratio=$(for r in $(seq "$rounds"); do
    grep "^BM_BareTransfer/$kind/" "$work/bench.$r" | sed -n 's/.*report_over_bare=\([0-9.]*\).*/\1/p'
  done | median)
  printf '%-28s %10.1f %10.1f %10.3f   %s\n' "$kind" "$whole" "$bare" "$ratio" \
    "$(paste -sd';' "$work/loads")"
done
echo "$sides"
# The JSON parser's kernel: chosen at run time for this CPU (the programs are built for any
# x86-64), so the figures above and below depend on it.
context() { sed -n "s/^$1: //p" "$work/bench.out"; }
kernel="simdjson kernel: $(context simdjson_structure_kernel)"
kernel+=" ($(context simdjson_structure_kernel_description)), values $(context simdjson_values_kernel)"
echo "$kernel"

echo "== quillmere-cli report against bs2sim"
taskset -c "$server_cores" "$bin/bs2sim" --devices 200 --users 2000 --events-per-device 5000 --window-hours 24 \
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

# With QUILLMERE_BENCH_REFERENCE_CLI the other build's quillmere-cli runs in the same rounds,
# before ours in the even rounds and after it in the odd ones, and gives the same CSV.
runs=(ours)
if [ -n "${QUILLMERE_BENCH_REFERENCE_CLI:-}" ]; then
  runs=(ours reference)
fi
cli_of() { if [ "$1" = reference ]; then echo "$QUILLMERE_BENCH_REFERENCE_CLI"; else echo "$bin/quillmere-cli"; fi; }
for round in $(seq "$rounds"); do
  order=("${runs[@]}")
  if [ $((round % 2)) -eq 0 ] && [ ${#runs[@]} -eq 2 ]; then
    order=(reference ours)
  fi
  for n in "${connections[@]}"; do
    for side in "${order[@]}"; do
      /usr/bin/time -v -o "$work/time.$side.$n.$round" taskset -c "$client_cores" "$(cli_of "$side")" \
        report --all-zones --clock-types in,out,count --read-back 48 --connections "$n" \
        --format csv >"$work/out.$side.$n.$round"
      echo "$(load)" >"$work/load.$side.$n.$round"
      if ! cmp -s "$work/out.${runs[0]}.${connections[0]}.1" "$work/out.$side.$n.$round"; then
        echo "the report of $(cli_of "$side") with $n connections (round $round) differs from the first" >&2
        exit 1
      fi
    done
  done
done
printf '%-12s %-10s %10s %10s %14s %12s   %s\n' connections build "wall s" "CPU s" "CPU us/event" \
  "peak RSS MB" "load average of each round"
first_rss=""
first_n=""
for n in "${connections[@]}"; do
  for side in "${runs[@]}"; do
    values() { for r in $(seq "$rounds"); do "$@" "$r"; done | median; }
    wall_of() { field "Elapsed (wall clock) time (h:mm:ss or m:ss)" "$work/time.$side.$n.$1" | seconds; }
    cpu_of() {
      awk -v u="$(field "User time (seconds)" "$work/time.$side.$n.$1")" \
        -v s="$(field "System time (seconds)" "$work/time.$side.$n.$1")" 'BEGIN { print u + s }'
    }
    rss_of() { field "Maximum resident set size (kbytes)" "$work/time.$side.$n.$1"; }
    wall=$(values wall_of)
    cpu=$(values cpu_of)
    rss_kb=$(values rss_of)
    loads=$(for r in $(seq "$rounds"); do cat "$work/load.$side.$n.$r"; done | paste -sd';' -)
    awk -v n="$n" -v b="$side" -v w="$wall" -v c="$cpu" -v r="$rss_kb" -v e="$events" -v l="$loads" \
      'BEGIN { printf "%-12s %-10s %10.2f %10.2f %14.2f %12.1f   %s\n", n, b, w, c, c * 1e6 / e, r / 1024, l }'
    if [ "$side" = ours ]; then
      ours_cpu=$cpu
    else
      awk -v a="$ours_cpu" -v b="$cpu" -v e="$events" 'BEGIN {
        printf "  CPU per event: ours %.2f us, reference %.2f us (ours / reference %.3f)\n",
          a * 1e6 / e, b * 1e6 / e, (b > 0 ? a / b : 0) }'
    fi
  done
  rss_kb=$(for r in $(seq "$rounds"); do field "Maximum resident set size (kbytes)" "$work/time.ours.$n.$r"; done | median)
  if [ -z "$first_rss" ]; then
    first_rss=$rss_kb
    first_n=$n
  elif [ "$n" -gt "$first_n" ]; then
    awk -v a="$first_rss" -v b="$rss_kb" -v m="$first_n" -v n="$n" \
      'BEGIN { printf "  %.1f MB per connection added from %d to %d (ours)\n", (b - a) / 1024 / (n - m), m, n }'
  fi
done
echo "rows: $(($(wc -l <"$work/out.ours.${connections[0]}.1") - 1)), the same for every number of connections"
# With QUILLMERE_BENCH_REFERENCE_CLI (the quillmere-cli of another build, such as the last
# release's), each number of connections in UTC and in Europe/Madrid must give its output too.
if [ -n "${QUILLMERE_BENCH_REFERENCE_CLI:-}" ]; then
  for zone in UTC Europe/Madrid; do
    for n in "${connections[@]}"; do
      for side in ours reference; do
        cli=$bin/quillmere-cli
        [ "$side" = reference ] && cli=$QUILLMERE_BENCH_REFERENCE_CLI
        TZ=$zone taskset -c "$client_cores" "$cli" report --all-zones --clock-types in,out,count \
          --read-back 48 --connections "$n" --format json >"$work/zone.$n.$side"
      done
      if ! cmp -s "$work/zone.$n.ours" "$work/zone.$n.reference"; then
        echo "in $zone with $n connections the report differs from $QUILLMERE_BENCH_REFERENCE_CLI's" >&2
        exit 1
      fi
    done
    echo "$zone: the same JSON as $QUILLMERE_BENCH_REFERENCE_CLI for ${connections[*]} connections"
  done
fi
echo "$sides"
echo "$kernel"
