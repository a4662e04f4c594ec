#!/usr/bin/env bash
# Builds the Debian package of both programs, of `corvane-insert` with its manual page and of
# `corvane-gesture` (release build in build/package) and prints its path. Install it with
# `apt-get install ./build/package/corvane-native_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh >&2
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DBUILD_BENCHMARKS=OFF >&2
targets=(helper bluetooth host-console corvane-insert insert-manual)
# The gesture command is built where GNOME's Wayland backend is. The target list is read whole
# first: a grep that stops at its match would end the listing with SIGPIPE, which pipefail
# turns into "no such target".
build_targets=$(cmake --build build/package --target help)
if grep -q '^corvane-gesture:' <<<"$build_targets"; then
  targets+=(corvane-gesture)
fi
cmake --build build/package -j "$(nproc)" --target "${targets[@]}" >&2
(cd build/package && cpack >&2)
ls "$PWD"/build/package/corvane-native_*.deb
