#!/usr/bin/env bash
# Proves the number conversions over every float bit pattern, family by
# family, against printf's digits (tests/exhaustive/: std::to_chars as the
# oracle, snprintf wherever the code under test itself falls back to
# std::to_chars and for a sample of every range). Not part of the test
# suite. A full run of every family takes about 40 minutes on two quiet
# cores (%g 5, %10.9g 6, the fixed-point formats 17, the corners 2, the
# cell centres 8; bench/RESULTS.md has each family's time).
#
#   tests/run_exhaustive.sh [FAMILY...]
#
# Families: general (the %g values), nine (%10.9g), fixed (%6.0f to
# %10.8f), corners (coordinates that are a float corner itself) and
# coordinates (cell centres at six cell sizes); all of them by default.
#
# Each family has its own program and its own log, tests/exhaustive/
# FAMILY.log, keyed on the SHA-256 of that program. A program is built
# from its family's sources and the steps they share and nothing else, so
# a change to one family's code builds another program for that family
# alone, and a change to a shared step for each family that uses it; the
# log of a family whose program changed starts again (its old results
# stay in the history of git). Ranges already in a log are skipped, so a
# run can be stopped and started again; each range's result is appended as
# soon as it is done. THREADS sets the number of threads (default: all
# cores); the checks run at the lowest priority.
set -euo pipefail
cd "$(dirname "$0")/.."
threads=${THREADS:-$(nproc 2>/dev/null || echo 2)}
families=("$@")
if [ ${#families[@]} -eq 0 ]; then
  families=(general nine fixed corners coordinates)
fi

if [ -n "$(git status --porcelain -- decimal portable system xyz tests/exhaustive CMakeLists.txt \
  ':!tests/exhaustive/*.log')" ]; then
  echo "decimal/, portable/, system/, xyz/, tests/exhaustive/ or a CMakeLists.txt has changes that are" \
    "not committed;" \
    "commit them first, so that each log names the commit its program was built from" >&2
  exit 2
fi
# Every program is built before any check starts, from the commit named in
# the logs.
cmake -S . -B build-exhaustive -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=OFF >/dev/null
cmake --build build-exhaustive -j "$threads" --target "${families[@]/#/kovelmar_exhaustive_}" \
  >/dev/null

# The ranges of each family: a magnitude range stands for its patterns with
# the sign bit clear and set.
eighths() {
  local limit=$1 k
  for k in 0 1 2 3 4 5 6 7; do
    printf '0x%08x 0x%08x\n' $((k * (limit + 1) / 8)) $(((k + 1) * (limit + 1) / 8 - 1))
  done
}
arguments_of() {
  case $1 in
    general | nine | fixed) eighths $((0x7fffffff)) | sed 's/^/- /' ;;
    corners) eighths $((0xffffffff)) | sed 's/^/- /' ;;
    coordinates)
      local cs
      for cs in 25 0.000833333 0.5 80.1494217 1 12.5; do
        eighths $((0xffffffff)) | sed "s/^/$cs /"
      done
      ;;
    *) echo "unknown family: $1" >&2; exit 2 ;;
  esac
}

failed=0
for family in "${families[@]}"; do
  program=build-exhaustive/tests/exhaustive/kovelmar_exhaustive_$family
  arguments_of "$family" >/dev/null
  key=$(sha256sum "$program" | cut -c1-16)
  log=tests/exhaustive/$family.log
  # The header line is "# key KEY: ..."; a log of the same program goes on
  # from the ranges it has.
  if ! head -1 "$log" 2>/dev/null | grep -q "^# key $key:"; then
    [ -s "$log" ] && echo "$family: the program changed; its log starts again"
    commit=$(git log -1 --format=%h)
    echo "# key $key: kovelmar_exhaustive_$family from commit $commit," \
      "$(c++ --version | head -1)" > "$log"
  fi
  started=$(date +%s)
  while read -r argument first last; do
    if awk -v a="$argument" -v f="$first" '$1 == a && $2 == f { found = 1 } END { exit !found }' \
      "$log"; then
      continue
    fi
    args=("$first" "$last" "$threads")
    [ "$argument" != - ] && args=("$argument" "${args[@]}")
    status=0
    result=$(nice -n 19 "$program" "${args[@]}") || status=$?
    # The range, then the checker's own result line (and any differences).
    printf '%s %s %s\n' "$argument" "$first" "$(echo "$result" | tail -1)" >> "$log"
    if [ "$status" -ne 0 ]; then
      echo "$result" | sed 's/^/  /' >> "$log"
      failed=1
    fi
  done < <(arguments_of "$family")
  echo "$family: done in $(($(date +%s) - started)) s; see $log"
  if grep -q ' [1-9][0-9]* differences' "$log"; then
    echo "$family: DIFFERENCES FOUND; see $log" >&2
    failed=1
  fi
done
exit "$failed"
