# shellcheck shell=bash disable=SC2154  # session_dir, started, piece_timeout_s: the sourcing script's
# Process and log handling shared by the private session scripts. The sourcing script sets
# session_dir (its logs), started (process ids, in start order) and piece_timeout_s, then
# installs session_teardown as its EXIT trap.

# The given processes and every process under them, from one snapshot of the process table
# (by process id, never by name).
session_with_descendants() {
  ps -e -o pid= -o ppid= | awk -v roots="$*" '
    { parent[$1] = $2 }
    END {
      n = split(roots, queue, " ")
      for (i = 1; i <= n; i++) keep[queue[i]] = 1
      do {
        grew = 0
        for (p in parent)
          if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grew = 1 }
      } while (grew)
      for (p in keep) print p
    }'
}

# True while any of the processes runs (an exited child not yet reaped does not count).
session_running() {
  ps -o stat= -p "$(echo "$@" | tr ' ' ',')" 2>/dev/null | grep -qv '^Z'
}

# Asks every process to stop at once, then kills what is left after a grace period.
# shellcheck disable=SC2086  # the ids are split into words on purpose
session_stop_all() {
  (($#)) || return 0
  local pids
  pids=$(session_with_descendants "$@")
  kill -TERM $pids 2>/dev/null || true
  for _ in $(seq 100); do
    session_running $pids || return 0
    sleep 0.02
  done
  kill -KILL $pids 2>/dev/null || true
}

session_print_logs() {
  echo "session logs: $session_dir" >&2
  local log
  for log in "$session_dir"/*.log; do
    [[ -e $log ]] || continue
    echo "---- ${log##*/} (last lines)" >&2
    tail -n 20 "$log" >&2
  done
}

session_teardown() {
  local status=$?
  trap - EXIT INT TERM
  session_stop_all "${started[@]}"
  wait 2>/dev/null || true
  if ((status != 0)); then
    session_print_logs
  else
    # A helper process an application left behind (a browser's crash reporter) may still be
    # writing there: what it keeps is left to the system's temporary files.
    rm -rf "$session_dir" 2>/dev/null || true
  fi
  exit "$status"
}

session_fail() {
  echo "session: $*" >&2
  exit 1
}

# Polls CMD... until it succeeds, or fails naming WHAT when process PID exits or the time is up.
session_await() {
  local what=$1 pid=$2
  shift 2
  local deadline=$((SECONDS + piece_timeout_s))
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || session_fail "$what exited"
    ((SECONDS < deadline)) || session_fail "$what did not come up within ${piece_timeout_s}s"
    sleep 0.05
  done
}

# Starts a session bus whose socket and logs live in session_dir, through RUNNER... if given
# (a command that runs the rest as another user).
session_start_bus() {
  local address_file="$session_dir/session-bus.address"
  "$@" dbus-daemon --session --nofork --nopidfile --address="unix:path=$session_dir/session-bus" \
    --print-address=1 >"$address_file" 2>"$session_dir/dbus.log" &
  started+=($!)
  session_await "the session bus" "${started[-1]}" test -s "$address_file"
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address_file")
}
