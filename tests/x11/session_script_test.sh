#!/usr/bin/env bash
# The desktop session script's contract: every piece answers inside the session, CMD's status
# comes back, and nothing of the session is left afterwards.
#   bash session_script_test.sh PATH/TO/desktop-session.sh
set -uo pipefail
script=$1
record=$(mktemp -d)
trap 'rm -rf "$record"' EXIT
# shellcheck source=tests/support/session_script_contract.sh
source "$(dirname "$0")/../support/session_script_contract.sh"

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

session_script_contract "$script" "$record" 5 openbox.log
