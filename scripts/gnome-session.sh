#!/usr/bin/env bash
# Runs CMD inside a private headless GNOME Wayland session: gnome-shell (or, with
# CORVANE_GNOME_COMPOSITOR=mutter or without gnome-shell, bare mutter) on a virtual monitor, a
# session bus, the accessibility bus and, for gnome-shell, a stand-in logind on a private system
# bus. As in scripts/sway-session.sh, a root caller runs the session and CMD as an unprivileged
# user; every process is stopped by its process id when CMD ends, and CMD's status is returned.
# --writable DIR (repeatable) gives the session's user DIR to write in, created if missing.
#   bash scripts/gnome-session.sh [--writable DIR]... CMD [ARG...]
set -euo pipefail

writable=()
while (($#)) && [[ $1 == --writable ]]; do
  (($# >= 2)) || break
  writable+=("$2")
  shift 2
done
if (($# == 0)); then
  echo "usage: $0 [--writable DIR]... CMD [ARG...]" >&2
  exit 2
fi

readonly piece_timeout_s=30
readonly session_user=corvane-session
readonly display_name=wayland-corvane
# shellcheck source=scripts/session-lib.sh
source "$(dirname "$0")/session-lib.sh"
session_dir=$(mktemp -d -t corvane-gnome.XXXXXX)
started=()  # process ids, in start order
trap session_teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ensure_session_user() {
  id -u "$session_user" >/dev/null 2>&1 && return 0
  useradd --system --create-home --home-dir "/var/lib/$session_user" \
    --shell /usr/sbin/nologin "$session_user" 2>"$session_dir/useradd.log" ||
    id -u "$session_user" >/dev/null 2>&1 || session_fail "cannot create user $session_user"
}

as_user() {
  if ((EUID == 0)); then
    setpriv --reuid="$session_user" --regid="$session_user" --init-groups \
      env HOME="$user_home" USER="$session_user" LOGNAME="$session_user" "$@"
  else
    "$@"
  fi
}

check_command_reachable() {
  local program
  program=$(command -v "$1" || true)
  [[ -n $program ]] || session_fail "command not found: $1"
  as_user test -x "$program" ||
    session_fail "$program is not executable by $session_user (check the folders' permissions)"
}

start_accessibility_bus() {
  as_user /usr/libexec/at-spi-bus-launcher --launch-immediately \
    >"$session_dir/at-spi.log" 2>&1 &
  local launcher=$!
  started+=("$launcher")
  session_await "the accessibility bus" "$launcher" as_user dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.a11y.Bus
}

# gnome-shell asks logind for its session: python3-dbusmock's logind on a bus of its own.
start_logind() {
  local address="unix:path=$session_dir/system-bus"
  as_user dbus-daemon --session --nofork --nopidfile --address="$address" \
    >/dev/null 2>"$session_dir/system-dbus.log" &
  started+=($!)
  session_await "the system bus" "${started[-1]}" test -S "$session_dir/system-bus"
  export DBUS_SYSTEM_BUS_ADDRESS=$address
  as_user /usr/bin/python3 -m dbusmock --system --template logind \
    >"$session_dir/logind.log" 2>&1 &
  started+=($!)
  session_await "logind" "${started[-1]}" as_user dbus-send --system --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.login1
}

remote_desktop_up() {
  as_user dbus-send --session --print-reply --dest=org.gnome.Mutter.RemoteDesktop \
    /org/gnome/Mutter/RemoteDesktop org.freedesktop.DBus.Peer.Ping
}

start_compositor() {
  local program=$1
  as_user "$program" --headless --wayland --no-x11 --virtual-monitor 1280x800 \
    --wayland-display "$display_name" >"$session_dir/$program.log" 2>&1 &
  started+=($!)
  session_await "$program's socket" "${started[-1]}" test -S "$XDG_RUNTIME_DIR/$display_name"
  session_await "$program's remote desktop" "${started[-1]}" remote_desktop_up
  export WAYLAND_DISPLAY=$display_name
}

begin_ms=$(date +%s%3N)
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK AT_SPI_BUS_ADDRESS PULSE_SERVER DBUS_SYSTEM_BUS_ADDRESS
user_home=$HOME
if ((EUID == 0)); then
  ensure_session_user
  user_home=$(getent passwd "$session_user" | cut -d: -f6)
  chown "$session_user:" "$session_dir"
fi
for dir in "${writable[@]}"; do
  mkdir -p "$dir"
  ((EUID != 0)) || chown -R "$session_user:" "$dir"
done
check_command_reachable "$1"
export XDG_RUNTIME_DIR="$session_dir/runtime"
as_user mkdir -m 700 "$XDG_RUNTIME_DIR"
# Settings of the session's own: nothing the user set leaks in, nothing leaks out.
export GSETTINGS_BACKEND=memory
compositor=${CORVANE_GNOME_COMPOSITOR:-gnome-shell}
command -v "$compositor" >/dev/null || compositor=mutter
session_start_bus as_user
start_accessibility_bus
[[ $compositor != gnome-shell ]] || start_logind
start_compositor "$compositor"
export CORVANE_WAYLAND_REQUIRED=1 CORVANE_GNOME_REQUIRED=1 CORVANE_GNOME_COMPOSITOR=$compositor
echo "$compositor session on $WAYLAND_DISPLAY up in $(($(date +%s%3N) - begin_ms)) ms" >&2

as_user "$@" <&0 &
started+=($!)
set +e
wait "${started[-1]}"
status=$?
set -e
exit "$status"
