#!/usr/bin/env bash
# Runs CMD if this is SESSION's session (a row of tests/sessions); outside it, says where CMD
# runs and exits 77, which ctest counts as a skip.
#   bash tests/support/in_session.sh SESSION CMD [ARG...]
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 SESSION CMD [ARG...]" >&2; exit 2; }
# shellcheck source=scripts/session-table.sh
source "$(dirname "$0")/../../scripts/session-table.sh"
session=$1
shift
marker=$(session_field "$session" 3) || { echo "no session $session in $session_table" >&2; exit 2; }
if [[ $marker == *=* ]]; then
  name=${marker%%=*}
  if [[ ${!name:-} != "${marker#*=}" ]]; then
    echo "not in the $session session: this test runs inside \`bash $(session_field "$session" 4) CMD\`"
    exit 77
  fi
fi
exec "$@"
