#!/usr/bin/env bash
# Builds and runs the whole test suite: every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests again under ThreadSanitizer, the tests
# labelled `desktop` inside a private headless desktop session (scripts/desktop-session.sh), and
# those labelled `wayland`, `kwin` and `gnome` inside headless sway, KWin and gnome-shell
# sessions (scripts/wayland-session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address \
  -DBUILD_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread \
  -DBUILD_BENCHMARKS=OFF
cmake --build build/tsan -j "$jobs" --target threaded_tests

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build/tsan && ctest --output-on-failure -L threaded -j "$jobs")
(cd build/asan && ctest --output-on-failure -LE 'desktop|wayland|kwin|gnome' -j "$jobs")

# What ctest discovers in the test binaries is written once, here: the Wayland sessions' user
# cannot write the build tree, and the sessions below must not all write it.
(cd build/asan && ctest -N >/dev/null)

# The Wayland tests, each compositor's in a headless session of its own, the three side by side:
# they share nothing but the build tree, and their tests wait on applications more than they
# compute. Each runs as the session's own user. None may skip there.
wayland_suite() {
  local compositor=$1 label=$2
  (cd build/asan && bash ../../scripts/wayland-session.sh --compositor "$compositor" \
    --writable Testing ctest -L "$label" --output-on-failure --no-tests=ignore) \
    >"build/asan/$label-tests.log" 2>&1
}
status=0
wayland_suite sway wayland &
sway=$!
wayland_suite kwin kwin &
kwin=$!
wayland_suite gnome-shell gnome &
gnome=$!
for suite in "$sway" "$kwin" "$gnome"; do
  wait "$suite" || status=1
done
cat build/asan/{wayland,kwin,gnome}-tests.log
if grep -q '(Skipped)' build/asan/{wayland,kwin,gnome}-tests.log; then
  echo "Wayland tests skipped in a compositor's session" >&2
  exit 1
fi
((status == 0)) || exit 1

# The desktop tests, one at a time within a session (they share the display and its focus), in
# two private sessions side by side, each taking every other test: most of their time is spent
# waiting on applications, not computing. There none may skip: the session makes the desktop
# requirement fail instead, and a test skipped for any other reason fails the run here.
desktop_half() {
  (cd build/asan && bash ../../scripts/desktop-session.sh \
    ctest -L desktop -I "$1,,2" --output-on-failure --no-tests=ignore) \
    >"build/asan/desktop-tests-$1.log" 2>&1
}
desktop_half 1 &
first=$!
desktop_half 2 &
second=$!
wait "$first" || status=1
wait "$second" || status=1
cat build/asan/desktop-tests-1.log build/asan/desktop-tests-2.log
if grep -q '(Skipped)' build/asan/desktop-tests-[12].log; then
  echo "desktop tests skipped in the desktop session" >&2
  exit 1
fi
exit "$status"
