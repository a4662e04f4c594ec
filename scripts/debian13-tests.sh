#!/usr/bin/env bash
# Inside the Debian 13 chroot (scripts/debian13.sh): builds the project with its compiler under
# AddressSanitizer and UndefinedBehaviorSanitizer in build/trixie-asan, runs the tests of no
# session, then each SESSION's tests (a Wayland session of tests/sessions: sway, gnome or kwin)
# in that session, side by side; none may skip there. By default sway and gnome.
#   bash scripts/debian13.sh bash scripts/debian13-tests.sh [--jobs N] [SESSION...]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
if [[ ${1-} == --jobs ]]; then
  jobs=$2
  shift 2
fi
# shellcheck source=scripts/session-table.sh
source scripts/session-table.sh
sessions=("$@")
((${#sessions[@]})) || sessions=(sway gnome)
for session in "${sessions[@]}"; do
  [[ $(session_field "$session" 4) == scripts/wayland-session.sh* ]] || {
    echo "not a Wayland session of tests/sessions: $session" >&2
    exit 2
  }
done

readonly build=build/trixie-asan
begin=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address \
  -DBUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs"
echo "debian13: built in $((SECONDS - begin)) s" >&2

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
begin=$SECONDS
(cd "$build" && ctest --output-on-failure -LE "$(session_labels)" -j "$jobs")
echo "debian13: tests of no session in $((SECONDS - begin)) s" >&2

# What ctest discovers is written once, before the sessions' user runs it.
(cd "$build" && ctest -N >/dev/null)
suite() {
  local session=$1 command label
  command=$(session_field "$session" 4)
  label=$(session_field "$session" 2)
  # shellcheck disable=SC2086 # the command's words
  (cd "$build" && bash ../../$command --writable Testing ctest -L "^$label\$" \
    --output-on-failure --no-tests=ignore) >"$build/$session-tests.log" 2>&1
}
begin=$SECONDS
status=0
pids=()
for session in "${sessions[@]}"; do
  suite "$session" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
logs=()
for session in "${sessions[@]}"; do logs+=("$build/$session-tests.log"); done
cat "${logs[@]}"
echo "debian13: sessions' tests (${sessions[*]}) in $((SECONDS - begin)) s" >&2
if grep -q '(Skipped)' "${logs[@]}"; then
  echo "Debian 13: tests skipped in a compositor's session" >&2
  exit 1
fi
exit "$status"
