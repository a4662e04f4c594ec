# shellcheck shell=bash
# Reads tests/sessions, the table of where tests run. `session_field SESSION COLUMN` prints a
# column of SESSION's row: 2 its label, 3 the variable set inside it, 4 the command that runs
# a program inside it ("-" where there is none); it fails for a session not in the table.
session_table="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/sessions"
session_field() {
  awk -F'|' -v name="$1" -v column="$2" '
    /^#/ { next }
    { for (i = 1; i <= NF; i++) gsub(/^[ \t]+|[ \t]+$/, "", $i) }
    $1 == name { print $column; found = 1; exit }
    END { exit !found }' "$session_table"
}
# The labels of the tests of every session, as a ctest regular expression: a|b|c.
session_labels() {
  awk -F'|' '/^#/ { next } { gsub(/^[ \t]+|[ \t]+$/, "", $2) } $2 != "-" { print $2 }' \
    "$session_table" | paste -sd'|'
}
