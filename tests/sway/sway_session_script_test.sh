#!/usr/bin/env bash
# The sway session script's contract: CMD runs unprivileged with the compositor, its IPC and the
# session buses answering, CMD's status comes back, and nothing of the session is left.
#   bash sway_session_script_test.sh PATH/TO/wayland-session.sh
set -uo pipefail
script=$1
record=$(mktemp -d)
chmod 777 "$record"  # the session's user writes its findings here
trap 'rm -rf "$record"' EXIT
# shellcheck source=tests/support/session_script_contract.sh
source "$(dirname "$0")/../support/session_script_contract.sh"

# Run inside the session: records the session's processes and what does not answer.
inside() {
  local out=$1
  ps -e -o pid= -o ppid= -o comm= | awk '$3 == "sway" || $3 == "dbus-daemon" { print $1 }' |
    while read -r pid; do
      # Only this session's: their runtime folder is ours.
      tr '\0' '\n' </proc/"$pid"/environ 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" &&
        echo "$pid"
    done >"$out/pids"
  dirname "$XDG_RUNTIME_DIR" >"$out/dir"
  [[ $CORVANE_WAYLAND_REQUIRED == 1 ]] || echo "Wayland not required" >>"$out/errors"
  ((EUID != 0)) || echo "runs as root" >>"$out/errors"
  [[ -z ${DISPLAY:-} ]] || echo "an X display leaked in" >>"$out/errors"
  [[ $(stat -c %a "$XDG_RUNTIME_DIR") == 700 ]] || echo "runtime folder not private" >>"$out/errors"
  swaymsg -t get_version >/dev/null || echo "no sway IPC" >>"$out/errors"
  printf 'collé' | wl-copy && [[ $(wl-paste --no-newline) == collé ]] ||
    echo "no data-control clipboard" >>"$out/errors"
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null || echo "no accessibility bus" >>"$out/errors"
  return "$2"
}
export -f inside

session_script_contract "$script" "$record" 3 sway.log
