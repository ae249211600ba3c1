#!/usr/bin/env bash
# Whole-run benchmark. Builds the program and a reference build that formats
# every line with fprintf(line_format), converts a 4000 x 4000 grid with 10 %
# nodata cells with both, alternating, in the general format and with two
# decimals, and times a copy of the output file as the I/O floor. Then counts
# instructions with callgrind on a 300 x 300 grid and measures peak memory
# on a 100 x 100 and the 4000 x 4000 grid.
#
#   bench/run_benchmark.sh            RUNS=7 bench/run_benchmark.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d "${TMPDIR:-/tmp}/kovelmar-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$jobs" >/dev/null
cmake -S . -B build-bench-printf -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=OFF \
  -DKOVELMAR_PRINTF_FORMATTER=ON >/dev/null
cmake --build build-bench-printf -j "$jobs" >/dev/null
fast=build-bench/kovelmar
reference=build-bench-printf/kovelmar
make_grid=build-bench/kovelmar_make_grid

"$make_grid" 4000 4000 10 "$work/large.bin"
"$make_grid" 300 300 10 "$work/medium.bin"
"$make_grid" 100 100 10 "$work/small.bin"
"$make_grid" 1 1 0 "$work/tiny.bin"

# Wall time of a command in microseconds, its output discarded.
micros() {
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null
  echo $(( ${EPOCHREALTIME/./} - start ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f s", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

echo "4000 x 4000 grid, 10 % nodata, $runs alternating runs each (medians)"
printf '%-8s %12s %12s %12s %10s %10s\n' format kovelmar printf-build "copy (floor)" speed-up "x floor"
for digits in - 2; do
  : > "$work/fast.t"; : > "$work/reference.t"; : > "$work/copy.t"
  for _ in $(seq "$runs"); do
    micros "$fast" "$work/large.bin" "$work/fast.xyz" "$digits" >> "$work/fast.t"
    micros "$reference" "$work/large.bin" "$work/reference.xyz" "$digits" >> "$work/reference.t"
    rm -f "$work/copy.xyz"
    micros cp "$work/fast.xyz" "$work/copy.xyz" >> "$work/copy.t"
  done
  if ! cmp -s "$work/fast.xyz" "$work/reference.xyz"; then
    echo "FAILED: the output with dezimalstellen '$digits' differs from the printf build" >&2
    exit 1
  fi
  f=$(median < "$work/fast.t"); r=$(median < "$work/reference.t"); c=$(median < "$work/copy.t")
  printf '%-8s %12s %12s %12s %9sx %9sx\n' "'$digits'" "$(seconds "$f")" "$(seconds "$r")" \
    "$(seconds "$c")" "$(ratio "$r" "$f")" "$(ratio "$f" "$c")"
done
echo "outputs byte-identical to the printf build: yes ($(wc -c < "$work/fast.xyz") bytes, '2')"

if command -v valgrind >/dev/null; then
  # Instructions of a run, from callgrind's summary.
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/refs:/ { gsub(",", "", $NF); print $NF }'
  }
  lines=$(( $("$fast" "$work/medium.bin" "$work/medium.xyz" >/dev/null; wc -l < "$work/medium.xyz") - 6 ))
  echo
  echo "callgrind, 300 x 300 grid, general format, $lines data lines"
  printf '%-14s %14s %22s %26s\n' build instructions "per line (net of start)" "per line (start included)"
  for build in fast reference; do
    program=${!build}
    total=$(instructions "$program" "$work/medium.bin" "$work/out.xyz")
    start=$(instructions "$program" "$work/tiny.bin" "$work/out.xyz")
    printf '%-14s %14s %22s %26s\n' "$build" "$total" \
      "$(( (total - start) / lines ))" "$(( total / lines ))"
  done
  echo "(start: the same program converting a 1 x 1 grid: loading, set-up, one line)"
fi

if [ -x /usr/bin/time ]; then
  echo
  echo "peak resident memory, general format"
  for grid in small large; do
    kb=$( { /usr/bin/time -f '%M' "$fast" "$work/$grid.bin" "$work/out.xyz" >/dev/null; } 2>&1 )
    echo "  $grid grid: $kb KB"
  done
fi
