#!/bin/sh
# Counts the instructions a data line costs in four formats, with callgrind
# on a fixed grid, and fails where one is above its bound. The bounds are a
# few percent above the counts of the cell loop as it is built today
# (%g 69.3, 2 70.3, 5 79.3, 9 88.7 a line), so that a change of the loop
# or of the compiler that makes it slower shows here, and the comments in
# the cell loop about what it keeps in registers stay true. Valgrind counts
# instructions, not time, so the result does not depend on the machine's
# load.
#   instruction_counts.sh KOVELMAR MAKE_GRID
# Exits with 77 (a skipped test) where valgrind is not installed.
set -eu
program=$1
make_grid=$2

if ! command -v valgrind > /dev/null 2>&1; then
  echo "valgrind is not installed: the instruction counts are not checked"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_grid" 1000 1000 10 "$work/grid.bin" > /dev/null

# Each format's argument and its bound, in tenths of an instruction a line.
status=0
for case in -:715 2:725 5:815 9:915; do
  format=${case%%:*}
  bound=${case#*:}
  if ! valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      "$program" "$work/grid.bin" "$work/out.xyz" "$format" > "$work/run.log" 2> "$work/valgrind.log"; then
    echo "format $format: the run under valgrind failed"
    cat "$work/run.log" "$work/valgrind.log"
    exit 1
  fi
  instructions=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/valgrind.log")
  # The file holds six header lines before its data lines.
  lines=$(($(wc -l < "$work/out.xyz") - 6))
  if [ -z "$instructions" ] || [ "$lines" -le 0 ]; then
    echo "format $format: no instruction count or no data lines"
    cat "$work/valgrind.log"
    exit 1
  fi
  per_line=$(awk -v i="$instructions" -v l="$lines" 'BEGIN { printf "%.1f", i / l }')
  if [ $((instructions * 10)) -gt $((bound * lines)) ]; then
    echo "format $format: $per_line instructions a data line, more than $((bound / 10)).$((bound % 10))"
    status=1
  else
    echo "format $format: $per_line instructions a data line (bound $((bound / 10)).$((bound % 10)))"
  fi
done
exit $status
