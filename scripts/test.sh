#!/usr/bin/env bash
# Builds and runs the whole test suite: every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests again under ThreadSanitizer, and each session's
# tests inside that session (tests/sessions gives each session's label and the command that
# starts it): the X11 desktop's, and those of sway, KWin and GNOME.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/session-table.sh
source scripts/session-table.sh
bash scripts/deps.sh

# The Debian 13 half (scripts/debian13.sh, scripts/debian13-tests.sh): the build with its
# compiler, the session-less tests and the sway and GNOME suites in its chroot. It runs beside
# this half when there are cores enough, else after it; either way it ends before this script
# does, which then fails if it failed (a test failed, or one skipped in a session).
debian13_half() {
  debian13_log=build/debian13-tests.log
  debian13_command=(bash scripts/debian13.sh bash scripts/debian13-tests.sh)
  # shellcheck disable=SC2317  # run by the trap
  debian13_join() {
    local status=$? ok=1 stopped=0
    trap - EXIT
    ((status != 130 && status != 143)) || stopped=1
    if [[ -n ${debian13-} ]]; then
      ((!stopped)) || kill -TERM "$debian13" 2>/dev/null || true
      wait "$debian13" || ok=0
    elif ((!stopped)); then
      "${debian13_command[@]}" >"$debian13_log" 2>&1 || ok=0
    fi
    [[ ! -e $debian13_log ]] || cat "$debian13_log"
    ((ok || stopped)) || {
      echo "the Debian 13 half failed (its log: $debian13_log)" >&2
      ((status)) || status=1
    }
    exit "$status"
  }
  mkdir -p build
  rm -f "$debian13_log"
  if (($(nproc) >= 8)); then
    "${debian13_command[@]}" >"$debian13_log" 2>&1 &
    debian13=$!
  fi
  trap debian13_join EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
debian13_half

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
# The tests of no session.
(cd build/asan && ctest --output-on-failure -LE "$(session_labels)" -j "$jobs")

# What ctest discovers in the test binaries is written once, here: the Wayland sessions' user
# cannot write the build tree, and the sessions below must not all write it.
(cd build/asan && ctest -N >/dev/null)

# The Wayland tests, each compositor's in a headless session of its own, the three side by side:
# they share nothing but the build tree, and their tests wait on applications more than they
# compute. Each runs as the session's own user. None may skip there.
wayland_suite() {
  local session=$1 command label
  command=$(session_field "$session" 4)
  label=$(session_field "$session" 2)
  # shellcheck disable=SC2086 # the command's words
  (cd build/asan && bash ../../$command --writable Testing ctest -L "^$label\$" \
    --output-on-failure --no-tests=ignore) >"build/asan/$session-tests.log" 2>&1
}
status=0
wayland_suite sway &
sway=$!
wayland_suite kwin &
kwin=$!
wayland_suite gnome &
gnome=$!
for suite in "$sway" "$kwin" "$gnome"; do
  wait "$suite" || status=1
done
cat build/asan/{sway,kwin,gnome}-tests.log
if grep -q '(Skipped)' build/asan/{sway,kwin,gnome}-tests.log; then
  echo "Wayland tests skipped in a compositor's session" >&2
  exit 1
fi
((status == 0)) || exit 1

# The desktop tests, one at a time within a session (they share the display and its focus), in
# two private sessions side by side, each taking every other test: most of their time is spent
# waiting on applications, not computing. There none may skip: the session makes the desktop
# requirement fail instead, and a test skipped for any other reason fails the run here.
desktop_half() {
  local command label
  command=$(session_field x11 4)
  label=$(session_field x11 2)
  # shellcheck disable=SC2086 # the command's words
  (cd build/asan && bash ../../$command ctest -L "^$label\$" -I "$1,,2" --output-on-failure \
    --no-tests=ignore) >"build/asan/x11-tests-$1.log" 2>&1
}
desktop_half 1 &
first=$!
desktop_half 2 &
second=$!
wait "$first" || status=1
wait "$second" || status=1
cat build/asan/x11-tests-1.log build/asan/x11-tests-2.log
if grep -q '(Skipped)' build/asan/x11-tests-[12].log; then
  echo "desktop tests skipped in the desktop session" >&2
  exit 1
fi
exit "$status"
