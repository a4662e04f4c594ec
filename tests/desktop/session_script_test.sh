#!/usr/bin/env bash
# The desktop session script's contract: every piece answers inside the session, CMD's status
# comes back, and nothing of the session is left afterwards.
#   bash session_script_test.sh PATH/TO/desktop-session.sh
set -uo pipefail
script=$1
record=$(mktemp -d)
trap 'rm -rf "$record"' EXIT
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# Run inside the session: what each client needs is there and answers.
inside() {
  local out=$1
  # Every process under the script but this shell: the session's, and what they started.
  ps -e -o pid= -o ppid= | awk -v root="$PPID" -v self="$$" '
    { parent[$1] = $2 }
    END {
      keep[root] = 1
      do {
        grew = 0
        for (p in parent)
          if (!(p in keep) && (parent[p] in keep) && p != self) { keep[p] = 1; grew = 1 }
      } while (grew)
      for (p in keep) if (p != root) print p
    }' >"$out/pids"
  dirname "$XDG_RUNTIME_DIR" >"$out/dir"
  [[ $CORVANE_DESKTOP_REQUIRED == 1 ]] || echo "desktop not required" >>"$out/errors"
  xdpyinfo >/dev/null || echo "no X server" >>"$out/errors"
  wmctrl -m | grep -q '^Name: Openbox' || echo "no EWMH window manager" >>"$out/errors"
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null || echo "no accessibility bus" >>"$out/errors"
  pactl list short sinks | grep -qw spk || echo "no null output" >>"$out/errors"
  pactl list short sources | grep -qw mic || echo "no null microphone" >>"$out/errors"
  return "$2"
}
export -f inside

# True when none of the recorded processes runs any more (a zombie has ended).
gone() {
  local pid state
  [[ -s $1 ]] || return 1
  for pid in $(cat "$1"); do
    state=$(ps -o stat= -p "$pid" 2>/dev/null || true)
    [[ -z $state || $state == Z* ]] || return 1
  done
}

mkdir "$record/ok" "$record/fail"
bash "$script" bash -c 'inside "$0" 0' "$record/ok"
check "a clean run returns 0" test $? -eq 0
check "every piece answers" test ! -e "$record/ok/errors"
[[ -e $record/ok/errors ]] && cat "$record/ok/errors"
check "the session had its processes" test "$(wc -l <"$record/ok/pids")" -ge 5
check "no process of the session is left" gone "$record/ok/pids"
check "a clean run removes its logs" test ! -e "$(cat "$record/ok/dir")"

bash "$script" bash -c 'inside "$0" 7' "$record/fail" 2>"$record/fail/stderr"
status=$?
check "CMD's status comes back" test "$status" -eq 7
((status == 7)) || cat "$record/fail/stderr"
check "no process of the failed session is left" gone "$record/fail/pids"
fail_dir=$(cat "$record/fail/dir")
check "a failed run keeps its logs" test -e "$fail_dir/openbox.log"
check "a failed run prints where its logs are" grep -qF "$fail_dir" "$record/fail/stderr"
rm -rf "$fail_dir"

((failures == 0))
