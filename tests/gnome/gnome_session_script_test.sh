#!/usr/bin/env bash
# The Wayland session script's contract with gnome-shell: CMD runs unprivileged with the
# compositor, its remote desktop, the stand-in logind and the session buses answering, CMD's
# status comes back, and nothing of the session is left.
#   bash gnome_session_script_test.sh PATH/TO/wayland-session.sh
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
  ps -e -o pid= -o comm= | awk '$2 ~ /^(gnome-shell|mutter|dbus-daemon|python3)$/ { print $1 }' |
    while read -r pid; do
      # Only this session's: their runtime folder is ours.
      tr '\0' '\n' </proc/"$pid"/environ 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" &&
        echo "$pid"
    done >"$out/pids"
  dirname "$XDG_RUNTIME_DIR" >"$out/dir"
  [[ $CORVANE_GNOME_REQUIRED == 1 ]] || echo "GNOME not required" >>"$out/errors"
  ((EUID != 0)) || echo "runs as root" >>"$out/errors"
  [[ -z ${DISPLAY:-} ]] || echo "an X display leaked in" >>"$out/errors"
  [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] || echo "no Wayland socket" >>"$out/errors"
  [[ $(stat -c %a "$XDG_RUNTIME_DIR") == 700 ]] || echo "runtime folder not private" >>"$out/errors"
  dbus-send --session --print-reply --dest=org.gnome.Mutter.RemoteDesktop \
    /org/gnome/Mutter/RemoteDesktop org.freedesktop.DBus.Properties.Get \
    string:org.gnome.Mutter.RemoteDesktop string:Version >/dev/null ||
    echo "no remote desktop" >>"$out/errors"
  if [[ $CORVANE_GNOME_COMPOSITOR == gnome-shell ]]; then
    dbus-send --system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 \
      org.freedesktop.DBus.Peer.Ping >/dev/null || echo "no logind" >>"$out/errors"
  fi
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null || echo "no accessibility bus" >>"$out/errors"
  return "$2"
}
export -f inside

session_script_contract "$script" "$record" 3 gnome-shell.log --compositor gnome-shell
