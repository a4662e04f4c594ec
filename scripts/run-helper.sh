#!/usr/bin/env bash
# Builds if needed, then starts `helper` under the host console: type request lines, watch
# event lines; Ctrl-D closes the helper's input.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DBUILD_BENCHMARKS=OFF >&2
cmake --build build/release -j "$(nproc)" --target helper host-console >&2
exec build/release/tools/host-console build/release/helper/core/helper
