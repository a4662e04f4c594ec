#!/usr/bin/env bash
# Runs CMD inside a private headless Wayland session: a compositor on its headless backend (no
# GPU, no input devices), a session bus and the accessibility bus. The compositor is sway
# (default), KWin (`--compositor kwin`), gnome-shell (`--compositor gnome-shell`, with a
# stand-in logind on a private system bus) or bare mutter (`--compositor mutter`). Compositors
# refuse to run as root, or should not, so when started as root the session and CMD run as an
# unprivileged user of their own, created once.
# Every process is stopped by its process id when CMD ends; CMD's status is returned. Logs go
# to a temporary directory, which is kept and printed when anything fails.
# --writable DIR (repeatable) gives the session's user DIR to write in, created if missing: a
# build tree is root's, and ctest writes its logs under Testing/.
# --setting SCHEMA KEY VALUE (repeatable) is in the session's settings before the compositor
# starts, as a user would have it (a keyboard layout: gnome-shell applies it at start).
# KWin shows its window list and fake input only to the programs a desktop entry authorises;
# the session lets every client use them, unless --kwin-permission-checks is given.
#   bash scripts/wayland-session.sh [--compositor sway|kwin|gnome-shell|mutter]
#     [--kwin-permission-checks] [--writable DIR]... [--setting SCHEMA KEY VALUE]... CMD [ARG...]
set -euo pipefail

usage() {
  echo "usage: $0 [--compositor sway|kwin|gnome-shell|mutter] [--kwin-permission-checks]" \
    "[--writable DIR]... [--setting SCHEMA KEY VALUE]... CMD [ARG...]" >&2
  exit 2
}
compositor=sway
kwin_checks=0
writable=()
settings=()  # SCHEMA KEY VALUE, three entries each
while (($#)); do
  case $1 in
    --compositor)
      (($# >= 2)) || usage
      compositor=$2
      shift 2
      ;;
    --kwin-permission-checks)
      kwin_checks=1
      shift
      ;;
    --writable)
      (($# >= 2)) || usage
      writable+=("$2")
      shift 2
      ;;
    --setting)
      (($# >= 4)) || usage
      settings+=("$2" "$3" "$4")
      shift 4
      ;;
    *) break ;;
  esac
done
(($# > 0)) || usage
case $compositor in sway | kwin | gnome-shell | mutter) ;; *) usage ;; esac

readonly piece_timeout_s=30
readonly session_user=corvane-session
# shellcheck source=scripts/session-lib.sh
source "$(dirname "$0")/session-lib.sh"
session_dir=$(mktemp -d -t "corvane-$compositor.XXXXXX")
started=()  # process ids, in start order
trap session_teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The user the session runs as, created on first use. Parallel sessions take turns (a lock on
# this script): useradd looks the name up before it locks the user database, so two at once
# both "succeed", the later one replacing the user with another uid under the earlier session.
ensure_session_user() {
  {
    flock 9
    id -u "$session_user" >/dev/null 2>&1 ||
      useradd --system --create-home --home-dir "/var/lib/$session_user" \
        --shell /usr/sbin/nologin "$session_user" 2>"$session_dir/useradd.log"
  } 9<"${BASH_SOURCE[0]}" || session_fail "cannot create user $session_user"
}

# Runs ARG... as the session's user, with this script's environment.
as_user() {
  if ((EUID == 0)); then
    setpriv --reuid="$session_user" --regid="$session_user" --init-groups \
      env HOME="$user_home" USER="$session_user" LOGNAME="$session_user" "$@"
  else
    "$@"
  fi
}

# CMD's program must be reachable by the session's user: a build tree in a private folder is not.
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

# The first Wayland socket the compositor opened in the private runtime folder.
wayland_socket() {
  local socket
  for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
    [[ -S $socket ]] && { basename "$socket"; return 0; }
  done
  return 1
}

start_sway() {
  local config="$session_dir/sway.config"
  cat >"$config" <<'EOF'
# No X server inside, no bar: only what the tests use.
xwayland disable
output HEADLESS-1 resolution 1280x800
focus_follows_mouse no
EOF
  export SWAYSOCK="$XDG_RUNTIME_DIR/sway-ipc.sock"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    as_user sway -c "$config" >"$session_dir/sway.log" 2>&1 &
  started+=($!)
  session_await "sway's socket" "${started[-1]}" wayland_socket
  export WAYLAND_DISPLAY
  WAYLAND_DISPLAY=$(wayland_socket)
  session_await "sway's IPC" "${started[-1]}" as_user swaymsg -t get_version
}

# KDE's service database, through which KWin grants, reads the applications from
# ${XDG_MENU_PREFIX}applications.menu; a Plasma session names its own prefix. KDE Frameworks 5
# fall back on their own kf5-applications.menu, 6 do not: in a bare KWin 6 session it knows no
# desktop entry, so grants nothing. So when there is no applications.menu, the prefix of the menu
# there is set.
kwin_menu_prefix() {
  local dirs dir menu
  IFS=: read -ra dirs <<<"${XDG_CONFIG_DIRS:-/etc/xdg}"
  for dir in "${dirs[@]}"; do [[ ! -e $dir/menus/applications.menu ]] || return 0; done
  for dir in "${dirs[@]}"; do
    for menu in "$dir"/menus/?*-applications.menu; do
      [[ -e $menu ]] || continue
      menu=${menu##*/}
      export XDG_MENU_PREFIX=${menu%applications.menu}
      return 0
    done
  done
}

# KWin with its built-in shortcut service. Its installed program carries a file capability
# (cap_sys_resource) that a container's bounding set may lack, and then it cannot start; a
# copy has none. The copy keeps the file name, which KWin's Qt platform plugin checks.
start_kwin() {
  local bin="$session_dir/bin"
  mkdir -p "$bin"
  cp /usr/bin/kwin_wayland "$bin/kwin_wayland"
  chmod 755 "$bin" "$bin/kwin_wayland"
  # Its cache and the services' database under the session's own folders too.
  export XDG_CACHE_HOME="$session_dir/cache" XDG_DATA_HOME="$session_dir/data"
  as_user mkdir -p "$XDG_CACHE_HOME" "$XDG_DATA_HOME/applications"
  kwin_menu_prefix
  local grant=(KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)
  ((kwin_checks)) && grant=()
  as_user env -u QT_QPA_PLATFORM "${grant[@]}" "$bin/kwin_wayland" --virtual --width 1280 \
    --height 800 --socket wayland-kwin --no-lockscreen >"$session_dir/kwin.log" 2>&1 &
  started+=($!)
  session_await "KWin's socket" "${started[-1]}" wayland_socket
  export WAYLAND_DISPLAY
  WAYLAND_DISPLAY=$(wayland_socket)
  session_await "KWin's shortcut service" "${started[-1]}" as_user dbus-send --session \
    --print-reply --dest=org.kde.kglobalaccel /kglobalaccel org.freedesktop.DBus.Peer.Ping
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

# gnome-shell's overview, through its own D-Bus property.
shell_overview() {
  as_user gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties."$@"
}
overview_shown() { shell_overview Get org.gnome.Shell OverviewActive | grep -q true; }
overview_left() {
  shell_overview Set org.gnome.Shell OverviewActive "<false>" && ! overview_shown
}

# gnome-shell or bare mutter on a virtual monitor.
start_mutter_based() {
  [[ $compositor != gnome-shell ]] || start_logind
  as_user "$compositor" --headless --wayland --no-x11 --virtual-monitor 1280x800 \
    --wayland-display wayland-gnome >"$session_dir/$compositor.log" 2>&1 &
  started+=($!)
  session_await "$compositor's socket" "${started[-1]}" test -S "$XDG_RUNTIME_DIR/wayland-gnome"
  session_await "$compositor's remote desktop" "${started[-1]}" remote_desktop_up
  if [[ $compositor == gnome-shell ]]; then
    # It opens its overview once started, whose search would take the focus and the keys; a
    # key to leave it sent before then is lost. So: wait for it, and close it.
    session_await "gnome-shell's overview" "${started[-1]}" overview_shown
    session_await "gnome-shell leaving its overview" "${started[-1]}" overview_left
  fi
  export WAYLAND_DISPLAY=wayland-gnome
  export CORVANE_GNOME_REQUIRED=1 CORVANE_GNOME_COMPOSITOR=$compositor
}
start_gnome-shell() { start_mutter_based; }
start_mutter() { start_mutter_based; }

begin_ms=$(date +%s%3N)
# Nothing of a desktop the caller may be in leaks into this one.
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK AT_SPI_BUS_ADDRESS PULSE_SERVER DBUS_SYSTEM_BUS_ADDRESS \
  XDG_MENU_PREFIX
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
# A private runtime folder keeps parallel sessions' sockets apart.
export XDG_RUNTIME_DIR="$session_dir/runtime"
as_user mkdir -m 700 "$XDG_RUNTIME_DIR"
# The settings (dconf) and configuration too: nothing the user set leaks in, nothing leaks out,
# and what a test sets as a user would (the keyboard layout) reaches every program of the
# session. Set before the bus, which starts the settings service with its own environment.
export XDG_CONFIG_HOME="$session_dir/config"
as_user mkdir -m 700 "$XDG_CONFIG_HOME"
session_start_bus as_user
for ((i = 0; i < ${#settings[@]}; i += 3)); do
  as_user gsettings set "${settings[i]}" "${settings[i + 1]}" "${settings[i + 2]}" ||
    session_fail "cannot set ${settings[i]} ${settings[i + 1]}"
done
start_accessibility_bus
"start_$compositor"
export CORVANE_WAYLAND_REQUIRED=1 CORVANE_WAYLAND_COMPOSITOR=$compositor
echo "$compositor session on $WAYLAND_DISPLAY up in $(($(date +%s%3N) - begin_ms)) ms" >&2

# In the background, so that a signal to this script tears the session down at once (CMD with
# it). Standard input stays CMD's.
as_user "$@" <&0 &
started+=($!)
set +e
wait "${started[-1]}"
status=$?
set -e
exit "$status"
