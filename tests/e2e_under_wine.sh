#!/usr/bin/env bash
# Runs the end-to-end suite against the Windows build under Wine, its log
# kept in LOG as well as shown.
#   e2e_under_wine.sh E2E_TESTS KOVELMAR_EXE LOG
# A test that fails while Wine reports a fault of its own (the suite marks
# what Wine writes "[launcher]"; its faults are the lines that wine_fault
# matches), or in which a run printed nothing at all (not even the banner,
# at a pipe, a file or a pseudo-terminal), may never have run the program
# properly: it is run once more, and the log names it and why. Any other
# failure fails the run, a run that the harness had to end at its time
# limit too (a retry could hide a deadlock that shows only now and then),
# and so does a second failure.
set -uo pipefail
tests=$1
program=$2
log=$3

# Wine takes the arguments and the names of files in the locale's character
# set; the suite's names are UTF-8.
export LC_ALL=C.UTF-8

run_suite() {
  KOVELMAR_WINDOWS_BUILD=1 KOVELMAR_LAUNCHER=wine KOVELMAR_BINARY="$program" \
    "$tests" "$@" 2>&1 | tee -a "$log"
}

: > "$log"
if run_suite; then
  exit 0
fi
failed=$(sed -n 's/^\[  FAILED  \] \([^ ]*\) ([0-9]* ms)$/\1/p' "$log")
# Only a suite that ran to its end has run every test: a crash before its
# summary is a failure whatever else it printed.
if [ -z "$failed" ] || ! grep -q '^\[==========\] [0-9]* tests\? from .* ran\.' "$log"; then
  echo "the Wine end-to-end suite failed without finishing or naming a failed test" |
    tee -a "$log"
  exit 1
fi
# Wine's own words for a fault of its own, as the suite marks them; the
# suite's mark for a run that printed nothing at all (every run of the
# program prints its banner first, so Wine did not run it). A run that the
# harness ended at its time limit is not among them, whatever Wine wrote.
wine_fault='^\[launcher\] (wine client error|wine: |wineserver: |[0-9a-f]{4}:err:|\(no output\) )'
time_limit='^\[launcher\] \(time limit\) '
for test in $failed; do
  # The test's part of the log, from its start to its verdict.
  part=$(awk -v t="$test" '$0 == "[ RUN      ] " t { on = 1 } on { print }
                           on && index($0, "[  FAILED  ] " t " (") == 1 { exit }' "$log")
  if printf '%s\n' "$part" | grep -Eq "$time_limit"; then
    echo "$test failed: a run reached its time limit, which a second run could hide" |
      tee -a "$log"
    exit 1
  fi
  if ! printf '%s\n' "$part" | grep -Eq "$wine_fault"; then
    echo "$test failed, and Wine reported no fault of its own: a failure of the program" |
      tee -a "$log"
    exit 1
  fi
done
filter=$(echo $failed | tr ' ' ':')
echo "Wine itself failed during: $failed (its messages are marked [launcher] above);" \
  "running these tests once more" | tee -a "$log"
run_suite --gtest_filter="$filter"
