# shellcheck shell=bash
# The contract every private session script keeps, for its test to source. The test defines and
# exports `inside OUT STATUS`, run as CMD inside the session: it writes the session's process
# ids to OUT/pids, the session's folder to OUT/dir, a line per missing piece to OUT/errors, and
# returns STATUS. Then:
#   session_script_contract SCRIPT RECORD MIN_PROCESSES KEPT_LOG [OPTION...]
# runs SCRIPT twice with the OPTIONs (a clean run, a failing one) and checks, in RECORD
# (writable by the session).

failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# True when none of the recorded processes runs any more (a zombie has ended).
gone() {
  local pid state
  [[ -s $1 ]] || return 1
  for pid in $(cat "$1"); do
    state=$(ps -o stat= -p "$pid" 2>/dev/null || true)
    [[ -z $state || $state == Z* ]] || return 1
  done
}

session_script_contract() {
  local script=$1 record=$2 min_processes=$3 kept_log=$4
  shift 4
  mkdir -p "$record/ok" "$record/fail"
  chmod a+rwx "$record/ok" "$record/fail"
  bash "$script" "$@" bash -c 'inside "$0" 0' "$record/ok"
  check "a clean run returns 0" test $? -eq 0
  check "every piece answers" test ! -e "$record/ok/errors"
  [[ -e $record/ok/errors ]] && cat "$record/ok/errors"
  check "the session had its processes" test "$(wc -l <"$record/ok/pids")" -ge "$min_processes"
  check "no process of the session is left" gone "$record/ok/pids"
  check "a clean run removes its logs" test ! -e "$(cat "$record/ok/dir")"

  bash "$script" "$@" bash -c 'inside "$0" 7' "$record/fail" 2>"$record/fail/stderr"
  local status=$?
  check "CMD's status comes back" test "$status" -eq 7
  ((status == 7)) || cat "$record/fail/stderr"
  check "no process of the failed session is left" gone "$record/fail/pids"
  local fail_dir
  fail_dir=$(cat "$record/fail/dir")
  check "a failed run keeps its logs" test -e "$fail_dir/$kept_log"
  check "a failed run prints where its logs are" grep -qF "$fail_dir" "$record/fail/stderr"
  rm -rf "$fail_dir"
  ((failures == 0))
}
