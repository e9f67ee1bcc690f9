#!/usr/bin/env bash
# Builds the fuzz preset (clang-14's libFuzzer, address and undefined-behaviour sanitizers) and runs
# each fuzz target: scripts/fuzz.sh [seconds per target] [target...]
#   scripts/fuzz.sh            # 600 s each: event_reply, stream_frame, reg_file, board_request
#   scripts/fuzz.sh 30         # what CI runs
#   scripts/fuzz.sh 3600 reg_file
# New inputs go to build/fuzz/corpus/<target> (kept between runs); the seed corpus in
# fuzz/corpus/<target> is only read. A crash leaves its input in build/fuzz/findings/<target>
# and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(event_reply stream_frame reg_file board_request)
fi
# clang's warnings are not the release build's (GCC's): they do not stop the fuzzing.
cmake --preset fuzz -DQUILLMERE_WERROR=OFF >/dev/null
cmake --build --preset fuzz --parallel "${QUILLMERE_JOBS:-$(nproc)}" \
  --target "${targets[@]/%/_fuzzer}"
for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  findings="build/fuzz/findings/$target"
  mkdir -p "$corpus" "$findings"
  echo "== fuzzing $target for $seconds s"
  # -rss_limit_mb: the readers hold one reply (the transport caps it) and little else.
  "build/fuzz/bin/${target}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "fuzz/corpus/$target" 2>"build/fuzz/$target.log" || {
    tail -n 40 "build/fuzz/$target.log"
    echo "== $target: a finding, its input in $findings"
    exit 1
  }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "build/fuzz/$target.log" |
    sed "s/^/   /"
done
