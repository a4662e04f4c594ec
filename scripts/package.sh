#!/usr/bin/env bash
# Builds the Debian package of both programs and of `corvane-insert` with its manual page
# (release build in build/package) and prints its path. Install it with
# `apt-get install ./build/package/corvane-native_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh >&2
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DBUILD_BENCHMARKS=OFF >&2
cmake --build build/package -j "$(nproc)" --target helper bluetooth host-console corvane-insert insert-manual >&2
(cd build/package && cpack >&2)
ls "$PWD"/build/package/corvane-native_*.deb
