#!/usr/bin/env bash
# KWin's real grant: in a KWin session that checks permissions, the helper gets fake input and
# window management only once the package's desktop entry names it, and the start log says so.
#   bash kwin_grant_test.sh SESSION_SCRIPT HELPER DESKTOP_ENTRY_TEMPLATE
set -uo pipefail
session_script=$1 helper=$2 template=$3

# Inside the session: the start log without the entry, then with it.
inside() {
  local helper=$1 template=$2
  # The helper's log naming each port's system, sent after ready; it ends when its requests'
  # pipe closes.
  start_log() {
    timeout 20 bash -c 'sleep 3 | "$0" 3>&1 >/dev/null 2>&1' "$helper" | grep -m 1 'Systèmes'
  }
  local before after failures=0
  before=$(start_log)
  # Installed as the package does: KDE's service database notices it by itself.
  sed "s|@HELPER_PATH@|$helper|" "$template" \
    >"$XDG_DATA_HOME/applications/com.corvane.helper.desktop"
  after=$(start_log)
  echo "without the entry: $before"
  echo "with the entry: $after"
  [[ $before == *"Systèmes"* && $before != *"frappe : KWin"* && $before != *"fenêtres : KWin"* ]] ||
    { echo "FAILED: KWin's interfaces served without the entry"; failures=1; }
  [[ $after == *"frappe : KWin"* && $after == *"fenêtres : KWin"* ]] ||
    { echo "FAILED: the entry did not grant KWin's interfaces"; failures=1; }
  return "$failures"
}
export -f inside

bash "$session_script" --compositor kwin --kwin-permission-checks \
  bash -c 'inside "$0" "$1"' "$helper" "$template"
