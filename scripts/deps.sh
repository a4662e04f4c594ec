#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing; with --list,
# only prints their names, one a line (the Debian 13 chroot derives its own list from them).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libglib2.0-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The Linux desktop backend's libraries, and the test desktop session with its peers.
  procps xvfb x11-utils x11-xkb-utils xdotool wmctrl openbox xclip xinput
  libx11-dev libxi-dev libxtst-dev libxfixes-dev
  # A copied image served in every format its owner offered, made from its PNG.
  libgdk-pixbuf-2.0-dev
  dbus libglib2.0-bin at-spi2-core libatspi2.0-dev python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0
  pulseaudio pulseaudio-utils libpulse-dev python3-dbus python3-dbusmock
  # The X11 workspace: client processes and the primary monitor.
  libxres-dev libxrandr-dev
  # Wayland: the client library and protocol scanner, and a headless sway with wl-clipboard.
  libwayland-dev wayland-protocols libxkbcommon-dev sway wl-clipboard qtwayland5
  # GNOME: a headless gnome-shell (and bare mutter), logind stood in for by python3-dbusmock.
  mutter gnome-shell
  # KDE Plasma: a headless KWin with its shortcut service, and the tool that rebuilds the
  # desktop entries' database through which KWin grants its restricted interfaces.
  kwin-wayland libkf5service-bin
  # A real browser for the accessibility tests.
  chromium
  # The other toolkits people type into, for the matrix of real applications.
  firefox-esr python3-pyqt5 gir1.2-gtk-4.0 gir1.2-vte-2.91
  # The user's settings as the desktop keeps them (dconf).
  dconf-gsettings-backend dconf-service gsettings-desktop-schemas
  # A remote-desktop client, and the server library the remote paste test's server is built on.
  freerdp2-x11 freerdp2-dev
)
if [[ ${1-} == --list ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
