#!/usr/bin/env bash
# Inside the Debian 13 chroot (scripts/debian13.sh): builds the project with its compiler under
# AddressSanitizer and UndefinedBehaviorSanitizer in build/trixie-asan, runs the tests that need
# no session, then each LABEL's tests in its compositor's headless session (scripts/
# wayland-session.sh), side by side; none may skip there. LABEL is wayland (sway), gnome
# (gnome-shell) or kwin; by default wayland and gnome.
#   bash scripts/debian13.sh bash scripts/debian13-tests.sh [--jobs N] [LABEL...]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
if [[ ${1-} == --jobs ]]; then
  jobs=$2
  shift 2
fi
labels=("$@")
((${#labels[@]})) || labels=(wayland gnome)
compositor_of() {
  case $1 in
    wayland) echo sway ;;
    gnome) echo gnome-shell ;;
    kwin) echo kwin ;;
    *)
      echo "unknown label: $1" >&2
      exit 2
      ;;
  esac
}
for label in "${labels[@]}"; do compositor_of "$label" >/dev/null; done

readonly build=build/trixie-asan
begin=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address \
  -DBUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs"
echo "debian13: built in $((SECONDS - begin)) s" >&2

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
begin=$SECONDS
(cd "$build" && ctest --output-on-failure -LE 'desktop|wayland|kwin|gnome' -j "$jobs")
echo "debian13: session-less tests in $((SECONDS - begin)) s" >&2

# What ctest discovers is written once, before the sessions' user runs it.
(cd "$build" && ctest -N >/dev/null)
suite() {
  local label=$1
  (cd "$build" && bash ../../scripts/wayland-session.sh --compositor "$(compositor_of "$label")" \
    --writable Testing ctest -L "$label" --output-on-failure --no-tests=ignore) \
    >"$build/$label-tests.log" 2>&1
}
begin=$SECONDS
status=0
pids=()
for label in "${labels[@]}"; do
  suite "$label" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
logs=()
for label in "${labels[@]}"; do logs+=("$build/$label-tests.log"); done
cat "${logs[@]}"
echo "debian13: session suites (${labels[*]}) in $((SECONDS - begin)) s" >&2
if grep -q '(Skipped)' "${logs[@]}"; then
  echo "Debian 13: tests skipped in a compositor's session" >&2
  exit 1
fi
exit "$status"
