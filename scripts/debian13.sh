#!/usr/bin/env bash
# Runs CMD as root inside a Debian 13 (trixie) chroot, in this checkout, which is bound there at
# the same path: the project builds and its tests run with Debian 13's compiler, libraries and
# desktops. The chroot is made with debootstrap from the archive the machine's own apt sources
# name, with the packages of scripts/deps.sh under their Debian 13 names, and kept in
# /var/cache/corvane/ (or $CORVANE_CHROOT_CACHE) for the next run; it is made again when its
# package list changes. Downloaded packages are kept beside it, so that is quicker.
# The mounts (/proc, /sys, /dev, /dev/pts, /dev/shm, the checkout) are made in a mount namespace
# of this script's own and undone on exit: none is ever left on the machine.
#   bash scripts/debian13.sh [--setup-only] CMD [ARG...]
set -euo pipefail

readonly suite=trixie
checkout=$(cd "$(dirname "$0")/.." && pwd)
readonly checkout
cache=${CORVANE_CHROOT_CACHE:-/var/cache/corvane}
readonly root=$cache/$suite debs=$cache/$suite-debs

fail() {
  echo "debian13: $*" >&2
  exit 1
}
((EUID == 0)) || fail "must run as root (debootstrap, chroot, mounts)"
# Again in a private mount namespace: the mounts go with its last process, whatever ends this.
if [[ ${CORVANE_CHROOT_NAMESPACE-} != "$checkout" ]]; then
  CORVANE_CHROOT_NAMESPACE=$checkout exec unshare --mount --propagation private \
    bash "${BASH_SOURCE[0]}" "$@"
fi
setup_only=0
if [[ ${1-} == --setup-only ]]; then
  setup_only=1
  shift
fi
((setup_only || $#)) || {
  echo "usage: $0 [--setup-only] CMD [ARG...]" >&2
  exit 2
}

# Debian 13's names where they differ from Debian 12's: freerdp 3 only (the remote paste test,
# built on freerdp 2's server library, is then not built), KWin 6's desktop-entry database
# tool, the Qt 6 Wayland platform KWin 6's portal needs, and a menu for that tool to read the
# desktop entries through (KDE Frameworks 6 ship none; a Plasma desktop has its own).
readonly debian12_only=(freerdp2-x11 freerdp2-dev)
readonly renamed=(libkf5service-bin:libkf6service-bin)
readonly debian13_only=(qt6-wayland libkf5service-data)

# The package list: scripts/deps.sh's, under Debian 13's names, sorted.
chroot_packages() {
  local package name pair
  while read -r package; do
    for name in "${debian12_only[@]}"; do [[ $package != "$name" ]] || continue 2; done
    for pair in "${renamed[@]}"; do [[ $package != "${pair%%:*}" ]] || package=${pair#*:}; done
    echo "$package"
  done < <(bash "$checkout/scripts/deps.sh" --list)
  printf '%s\n' "${debian13_only[@]}"
}

# "URI SUITE" for every suite the machine's apt sources name, in both of apt's formats.
host_sources() {
  local files=()
  [[ ! -f /etc/apt/sources.list ]] || files+=(/etc/apt/sources.list)
  local file
  for file in /etc/apt/sources.list.d/*.list; do [[ ! -f $file ]] || files+=("$file"); done
  ((${#files[@]} == 0)) || awk '
    $1 == "deb" {
      i = 2
      if ($i ~ /^\[/) {
        while (i < NF && $i !~ /\]$/) i++
        i++
      }
      print $i, $(i + 1)
    }' "${files[@]}"
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk '
      function flush() {
        if (deb && enabled) for (u in uris) for (s in suites) print uris[u], suites[s]
        deb = 0; enabled = 1; split("", uris); split("", suites)
      }
      BEGIN { flush() }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "enabled:" { enabled = tolower($2) != "no" }
      tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[i] = $i }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) suites[i] = $i }
      END { flush() }' "$file"
  done
}

# The archive that serves the machine's own release SUFFIX (`` or `-security`).
host_archive() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  host_sources | awk -v suite="$codename$1" '$2 == suite { print $1; exit }'
}

mounted=()  # mount points, in mount order
bind() {
  mkdir -p "$root$2"
  mount --bind "$1" "$root$2"
  mounted+=("$root$2")
}
bind_system() {
  local dir
  for dir in /proc /sys /dev /dev/pts /dev/shm; do bind "$dir" "$dir"; done
}
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}"
  done
  mounted=()
}

# True when something is mounted at or under the chroot (seen from here).
chroot_has_mounts() {
  awk -v root="$root" '$5 == root || index($5, root "/") == 1 { found = 1 } END { exit !found }' \
    /proc/self/mountinfo
}

in_chroot() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" DEBIAN_FRONTEND=noninteractive "$@"
}

ensure_debootstrap() {
  command -v debootstrap >/dev/null && return 0
  echo "Installing: debootstrap"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update
  apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends debootstrap
}

# Writes the chroot's apt sources: the archive's suite and its updates, and security updates
# when the machine takes its own from an archive.
write_sources() {
  local archive=$1 security
  security=$(host_archive -security)
  rm -f "$root/etc/apt/sources.list"
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' \
      "$archive" "$suite" "$suite"
    [[ -z $security ]] ||
      printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' "$security" "$suite"
  } >"$root/etc/apt/sources.list.d/debian.sources"
}

# Makes the chroot from nothing: debootstrap, then the packages; the list is written last, so a
# chroot whose making was cut short is made again.
make_chroot() {
  local archive
  archive=$(host_archive "")
  [[ -n $archive ]] || fail "no Debian archive in the machine's apt sources"
  ensure_debootstrap
  ! chroot_has_mounts || fail "$root has mounts: is another run using it?"
  rm -rf --one-file-system "$root"
  mkdir -p "$root" "$debs"
  local begin=$SECONDS
  debootstrap --variant=minbase --cache-dir="$debs" "$suite" "$root" "$archive" \
    >"$cache/$suite-debootstrap.log" 2>&1 ||
    { tail -n 30 "$cache/$suite-debootstrap.log" >&2; fail "debootstrap failed"; }
  echo "debian13: debootstrap in $((SECONDS - begin)) s" >&2
  write_sources "$archive"
  # No service starts inside; packages are kept outside, for the next making.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  printf 'APT::Install-Recommends "false";\nBinary::apt::APT::Keep-Downloaded-Packages "true";\n' \
    >"$root/etc/apt/apt.conf.d/90corvane"
  bind_system
  bind "$debs" /var/cache/apt/archives
  begin=$SECONDS
  local packages
  mapfile -t packages <"$1"
  in_chroot apt-get update
  in_chroot apt-get install -y "${packages[@]}"
  # The session bus's clients want a machine id.
  [[ -s $root/etc/machine-id ]] || in_chroot dbus-uuidgen --ensure=/etc/machine-id
  unmount_all
  echo "debian13: ${#packages[@]} packages and what they need installed in" \
    "$((SECONDS - begin)) s" >&2
  cp "$1" "$root/.corvane-packages"
}

mkdir -p "$cache"
wanted=$(mktemp)
trap 'rm -f "$wanted"; unmount_all' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs hold the use lock shared; the chroot is remade only under it held alone, and only one run
# at a time checks whether it must be (the make lock), so none waits on another's whole run.
chroot_packages | sort -u >"$wanted"
exec 8>"$cache/$suite-make.lock" 9>"$cache/$suite-use.lock"
flock 8
if ! cmp -s "$wanted" "$root/.corvane-packages"; then
  flock 9
  begin=$SECONDS
  make_chroot "$wanted"
  echo "debian13: chroot made in $((SECONDS - begin)) s" >&2
fi
flock -s 9
flock -u 8
((setup_only == 0)) || exit 0

cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
bind_system
bind "$checkout" "$checkout"
# In the background, so that a signal here stops CMD (and what it started) before the mounts go.
# shellcheck disable=SC2016  # expanded by the chroot's shell
in_chroot /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$checkout" "$@" <&0 &
command=$!
# shellcheck disable=SC2317  # called by the trap
stop_command() {
  # shellcheck source=scripts/session-lib.sh
  source "$checkout/scripts/session-lib.sh"
  session_stop_all "$command"
  wait "$command" 2>/dev/null || true
}
finished=0
trap 'status=$?; ((finished)) || stop_command; unmount_all; exit $status' EXIT
set +e
wait "$command"
status=$?
set -e
# shellcheck disable=SC2034  # read by the trap
finished=1
exit "$status"
