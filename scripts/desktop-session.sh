#!/usr/bin/env bash
# Runs CMD inside a private headless desktop: an X server on a free display, an EWMH window
# manager, a session bus, the accessibility bus, and a sound server with a null output and a
# null microphone. Every process is stopped by its process id when CMD ends; CMD's status is
# returned. Logs go to a temporary directory, which is kept and printed when anything fails.
#   bash scripts/desktop-session.sh CMD [ARG...]
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi

readonly piece_timeout_s=15
session_dir=$(mktemp -d -t corvane-desktop.XXXXXX)
started=()  # process ids, in start order
# shellcheck source=scripts/session-lib.sh
source "$(dirname "$0")/session-lib.sh"
trap session_teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# True once process PID owns the accessibility bus's name.
a11y_bus_owned_by() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus |
    grep -qw "uint32 $1"
}

start_x() {
  # The server picks a free display itself and writes its number once it accepts clients.
  # Without -noreset it resets when its last client leaves (xdpyinfo below) and refuses the
  # clients that connect meanwhile.
  local fifo="$session_dir/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$fifo" \
    >"$session_dir/xvfb.log" 2>&1 &
  started+=($!)
  local number
  read -r -t "$piece_timeout_s" number <"$fifo" || session_fail "Xvfb did not report a display"
  export DISPLAY=":$number"
  session_await "the X server on $DISPLAY" "${started[-1]}" xdpyinfo
}

start_window_manager() {
  openbox --sm-disable >"$session_dir/openbox.log" 2>&1 &
  started+=($!)
  session_await "openbox" "${started[-1]}" wmctrl -m
}

start_accessibility_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$session_dir/at-spi.log" 2>&1 &
  local launcher=$!
  started+=("$launcher")
  # Asking the bus for its address would have D-Bus activate a second launcher: wait until ours
  # holds the name instead.
  session_await "the accessibility bus" "$launcher" a11y_bus_owned_by "$launcher"
}

start_sound_server() {
  local socket="$session_dir/pulse/native"
  mkdir -p "$session_dir/pulse"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    --load="module-null-sink sink_name=spk" \
    --load="module-null-source source_name=mic" \
    >"$session_dir/pulseaudio.log" 2>&1 &
  started+=($!)
  export PULSE_SERVER="unix:$socket"
  session_await "pulseaudio" "${started[-1]}" pactl info
}

begin_ms=$(date +%s%3N)
# Nothing of a desktop the caller may be in leaks into this one.
unset WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS
# A private runtime directory keeps parallel sessions' sockets apart.
export XDG_RUNTIME_DIR="$session_dir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The settings (dconf) too: a test that switches accessibility changes neither the other
# session's nor those of the machine's user.
export XDG_CONFIG_HOME="$session_dir/config"
mkdir -m 700 "$XDG_CONFIG_HOME"
start_x
start_window_manager
session_start_bus
start_accessibility_bus
start_sound_server
export CORVANE_DESKTOP_REQUIRED=1
echo "desktop session on $DISPLAY up in $(($(date +%s%3N) - begin_ms)) ms" >&2

# In the background, so that a signal to this script tears the session down at once (CMD with
# it). Standard input stays CMD's.
"$@" <&0 &
started+=($!)
set +e
wait "${started[-1]}"
status=$?
set -e
exit "$status"
