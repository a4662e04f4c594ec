#!/usr/bin/env bash
# Idle cost of a running helper in the desktop session, with the screen-anchor and
# settings-window watchers on: CPU time per minute (all threads, from the scheduler's
# per-thread nanosecond counters) and resident memory. Two phases: nothing but the watchers,
# then with a settings window open (the settings watcher then reads the window list four times
# a second). The first phase, before the watchers are switched on, is the cost of the rest.
#
#   bash scripts/desktop-session.sh bash bench/idle_bench.sh BUILD_DIR [SECONDS]
#
# BUILD_DIR is a Release build holding `helper` and `workspace_peer`.
set -euo pipefail
build=${1:?usage: idle_bench.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
helper_bin="$build/helper/core/helper"
peer_bin="$build/tests/x11/workspace_peer"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/in" "$work/peer-in"
"$helper_bin" <"$work/in" 3>"$work/events" &
helper=$!
pids+=("$helper")
exec 4>"$work/in"
for _ in $(seq 100); do grep -q '"ready"' "$work/events" 2>/dev/null && break; sleep 0.1; done
grep -q '"ready"' "$work/events" || { echo "the helper never became ready" >&2; exit 1; }

# CPU nanoseconds of every thread of the helper.
cpu_ns() {
  local total=0 task
  for task in /proc/"$helper"/task/*/schedstat; do
    total=$((total + $(cut -d' ' -f1 "$task")))
  done
  echo "$total"
}
kib() { awk -v key="$1:" '$1 == key { print $2 }' /proc/"$helper"/status; }
# Proportional set size: shared library pages count once across the processes using them.
pss_kib() { awk '$1 == "Pss:" { print $2 }' /proc/"$helper"/smaps_rollup; }

measure() {
  sleep 2  # let start-up and the first reports settle
  local before after
  before=$(cpu_ns)
  sleep "$seconds"
  after=$(cpu_ns)
  awk -v name="$1" -v ns=$((after - before)) -v s="$seconds" -v rss="$(kib VmRSS)" \
    -v hwm="$(kib VmHWM)" -v anon="$(kib RssAnon)" -v pss="$(pss_kib)" \
    -v threads="$(ls /proc/"$helper"/task | wc -l)" 'BEGIN {
      printf "%-22s CPU %7.2f ms/min   RSS %5.2f MB (peak %5.2f, anonymous %5.2f)   PSS %5.2f MB   threads %d\n",
        name, ns / 1e6 * 60 / s, rss / 1024, hwm / 1024, anon / 1024, pss / 1024, threads }'
}

echo "helper $helper_bin, ${seconds} s per phase"
measure "no watcher"
echo '{"type":"watchScreenAnchor","enabled":true}' >&4
echo '{"type":"watchSettingsWindow","enabled":true}' >&4
measure "watchers on"
if [[ -x "$peer_bin" ]]; then
  "$peer_bin" org.gnome.Settings Settings <"$work/peer-in" >/dev/null &
  pids+=("$!")
  exec 5>"$work/peer-in"
  measure "settings window open"
fi
echo '{"type":"shutdown"}' >&4
wait "$helper"
grep -c '"settingsWindow"' "$work/events" | xargs echo "settingsWindow events:"
