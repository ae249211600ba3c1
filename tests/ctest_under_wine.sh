#!/usr/bin/env bash
# Runs the tests of the Windows cross build, which ctest starts under Wine.
#   ctest_under_wine.sh BUILD_DIR [CTEST OPTIONS]
# Every test program prints gtest's "Running main()" line before anything
# else, so a test that failed without a single line of output never ran:
# Wine did not start it (seen now and then with two tests starting at
# once). Such tests are run once more, and the log says which and why. A
# test that failed after printing anything fails the run, as does any
# failure of the second run.
set -uo pipefail
dir=$1
shift
if ctest --test-dir "$dir" --output-on-failure "$@"; then
  exit 0
fi
failed_list="$dir/Testing/Temporary/LastTestsFailed.log"
log="$dir/Testing/Temporary/LastTest.log"
if [ ! -s "$failed_list" ]; then
  echo "ctest failed without naming a failed test"
  exit 1
fi
not_started=()
while IFS=: read -r _ name; do
  # The test's output, between "Output:" and "<end of output>" after its
  # start line; the separator line of dashes is not output.
  lines=$(awk -v start="\"$name\" start time:" '
      index($0, start) == 1 { on = 1; next }
      on && $0 == "<end of output>" { exit }
      on && $0 != "Output:" && $0 !~ /^-+$/ { count++ }
      END { print count + 0 }' "$log")
  if [ "$lines" -ne 0 ]; then
    echo "$name failed with output of its own: a failure of the program"
    exit 1
  fi
  not_started+=("$name")
done < "$failed_list"
echo "Wine did not start these tests (no output at all): ${not_started[*]};" \
  "running them once more"
ctest --test-dir "$dir" --rerun-failed --output-on-failure "$@"
