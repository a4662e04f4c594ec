#!/usr/bin/env bash
# Builds the Debian package, installs it with the package manager, and runs the end-to-end
# start, channel and shutdown tests against the installed programs; checks the installed
# insertion command and its manual page.
#   bash scripts/check-package.sh [--build-only]
# --build-only builds the package and those tests without installing anything, so that they can
# be built beside other work and checked later.
set -euo pipefail
cd "$(dirname "$0")/.."
programs=/usr/libexec/corvane
suites=(e2e_tests bluetooth_e2e_tests channel_e2e_tests)

deb=$(bash scripts/package.sh)
cmake -S . -B build/installed -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_BENCHMARKS=OFF \
  -DE2E_PROGRAM_DIR="$programs" >/dev/null
cmake --build build/installed -j "$(nproc)" --target "${suites[@]}"
[[ ${1:-} == --build-only ]] && exit 0

export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends --reinstall "$deb"
# The file list is read whole: a grep that stops at its match would end dpkg with SIGPIPE,
# which pipefail turns into a failure.
installed=$(dpkg -L corvane-native)
grep -qx "$programs/helper" <<<"$installed"
# The gesture command for GNOME's custom shortcuts is on the PATH.
[[ -x /usr/bin/corvane-gesture ]]
# The helper's desktop entry names the installed helper (KWin grants by that path).
grep -qx "Exec=$programs/helper" /usr/share/applications/com.corvane.helper.desktop
# The insertion command is on the PATH with its manual page.
grep -qx /usr/share/man/man1/corvane-insert.1.gz <<<"$installed"
[[ "$(corvane-insert --version)" == "corvane-insert "* ]]

for suite in "${suites[@]}"; do
  build/installed/tests/none/"$suite"
done
