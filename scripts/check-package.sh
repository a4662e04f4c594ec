#!/usr/bin/env bash
# Builds the Debian package, installs it with the package manager, and runs the end-to-end
# start, channel and shutdown tests against the installed programs; checks the installed
# insertion command and its manual page.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(bash scripts/package.sh)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends --reinstall "$deb"
programs=/usr/libexec/corvane
dpkg -L corvane-native | grep -qx "$programs/helper"
# The insertion command is on the PATH with its manual page.
dpkg -L corvane-native | grep -qx /usr/share/man/man1/corvane-insert.1.gz
[[ "$(corvane-insert --version)" == "corvane-insert "* ]]

cmake -S . -B build/installed -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_BENCHMARKS=OFF \
  -DE2E_PROGRAM_DIR="$programs"
cmake --build build/installed -j "$(nproc)" --target e2e_tests bluetooth_e2e_tests channel_e2e_tests
for suite in e2e_tests bluetooth_e2e_tests channel_e2e_tests; do
  build/installed/tests/"$suite"
done
