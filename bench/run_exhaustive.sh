#!/usr/bin/env bash
# Runs every exhaustive conversion check, a quarter of the float patterns
# at a time, and can be stopped and started again: each finished quarter
# appends its result line to LOG (default exhaustive.log in the current
# folder), and quarters already in LOG are skipped. About 12 hours on two
# cores in all; not part of the test suite.
#
#   bench/run_exhaustive.sh [LOG]
#
# The checker is built from this checkout into build-exhaustive/. The log
# is keyed on the SHA-256 of the checker program itself, so results carry
# over exactly when a later commit (or a change elsewhere in grid/) builds
# the same program, and a run over a log written for another program stops
# at once (start a new log then). The log also names the commit that last
# changed grid/, for the record. THREADS sets the number of threads
# (default: all cores); the checks run at the lowest priority.
set -euo pipefail
log=$(realpath -m "${1:-exhaustive.log}")
cd "$(dirname "$0")/.."
threads=${THREADS:-$(nproc 2>/dev/null || echo 2)}

if [ -n "$(git status --porcelain -- grid bench/exhaustive_check.cpp)" ]; then
  echo "grid/ or the checker has changes that are not committed; commit them first" >&2
  exit 2
fi

cmake -S . -B build-exhaustive -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=OFF >/dev/null
cmake --build build-exhaustive -j "$threads" --target kovelmar_exhaustive_check >/dev/null
check=build-exhaustive/kovelmar_exhaustive_check
program=$(sha256sum "$check" | cut -c1-16)
commit=$(git log -1 --format=%h -- grid bench/exhaustive_check.cpp)

if [ -s "$log" ]; then
  recorded=$(sed -n 's/^# checker program \([0-9a-f]*\).*/\1/p' "$log" | head -1)
  if [ "$recorded" != "$program" ]; then
    echo "$log holds results for checker program ${recorded:-(none)}, not $program" \
      "(built from commit $commit); give another log" >&2
    exit 2
  fi
else
  echo "# checker program $program, built from commit $commit" > "$log"
fi

# In this order: the two general value formats (half an hour each), the
# conversions the cell loop uses most, then 80.1494217, a cell size that a
# float only comes near (every step of a cell centre rounds), before the
# exact sizes 1 and 12.5.
checks=(
  "value -"
  "value 9"
  "coordinate 25"
  "coordinate 0.000833333"
  "fixed"
  "coordinate 0.5"
  "coordinate 80.1494217"
  "coordinate 1"
  "coordinate 12.5"
)
failed=0
for entry in "${checks[@]}"; do
  read -r mode argument <<< "$entry"
  for quarter in 0 1 2 3; do
    first=$(printf '0x%08x' $((quarter << 30)))
    last=$(printf '0x%08x' $(((quarter << 30) + (1 << 30) - 1)))
    if grep -q "^$entry $first " "$log"; then
      continue
    fi
    args=("$mode")
    [ -n "${argument:-}" ] && args+=("$argument")
    status=0
    result=$(nice -n 19 "$check" "${args[@]}" "$first" "$last" "$threads") || status=$?
    # The key, then the checker's own result line (and any differences).
    printf '%s %s %s\n' "$entry" "$first" "$(echo "$result" | tail -1)" >> "$log"
    if [ "$status" -ne 0 ]; then
      echo "$result" | sed 's/^/  /' >> "$log"
      failed=1
    fi
  done
done
echo "all checks run; see $log"
exit "$failed"
