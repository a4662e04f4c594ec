#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 600) on the seed
# corpus in tests/fuzz/corpus/, with inputs up to 2 MiB so that long and deeply nested lines
# are tried. New inputs go to build/fuzz/corpus/, never into the repository.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}

CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF \
  -DBUILD_BENCHMARKS=OFF -DSANITIZE=address
for target in request_fuzz bluetooth_fuzz; do
  cmake --build build/fuzz --target "$target"
done

run() {
  local target=$1 seeds=$2
  local work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  "build/fuzz/tests/fuzz/$target" "$work" "tests/fuzz/corpus/$seeds" \
    -max_len=2097152 -max_total_time="$seconds" -print_final_stats=1
}
run request_fuzz request
run bluetooth_fuzz bluetooth
