#!/usr/bin/env bash
# Whole-run benchmark. Each grid shape is converted alternately with its
# I/O floor, measured in the same run; each table row gives the medians of
# RUNS runs of each and their ratio (kovelmar's time divided by the
# floor's), next to the target ratio:
#   dense   2000 x 2000, 10 % nodata, in each of the eleven formats: against
#           copying its own output
#   wide    200,000 x 20, 10 % nodata, %g: against copying its output
#   sparse  10,000 x 10,000, every cell nodata: against reading the input
#   windows the dense grid with the Windows build under Wine: against a
#           MinGW program that copies the same output in 256 KiB pieces
#           (only where build-windows/ holds a build and Wine is installed)
# then times the dense grid on one CPU and on all of them (%g and %10.9g),
# checks the output against a build that formats every line with the C
# library's printf, counts instructions per data line with callgrind
# (1000 x 1000 in the formats %g, %6.2f, %7.5f and %10.9g, start-up and
# every thread included), and measures peak resident memory.
#
#   bench/run_benchmark.sh                  RUNS=9 bench/run_benchmark.sh
#   SIZE=small bench/run_benchmark.sh       (grids a tenth as wide and tall;
#                                           the ratios are printed without a
#                                           verdict, since their targets are
#                                           for the full size; the callgrind
#                                           grid and the memory checks are
#                                           the same at both sizes)
#
# Grids and outputs go to a temporary folder (TMPDIR): about 1.2 GB at the
# full size, 15 MB at SIZE=small.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
size=${SIZE:-full}
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d "${TMPDIR:-/tmp}/kovelmar-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

case "$size" in
  full) scale=1 ;;
  small) scale=10 ;;
  *) echo "SIZE must be full or small" >&2; exit 2 ;;
esac

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$jobs" --target kovelmar kovelmar_make_grid kovelmar_copy_blocks >/dev/null
cmake -S . -B build-bench-printf -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=OFF \
  -DKOVELMAR_PRINTF_FORMATTER=ON >/dev/null
cmake --build build-bench-printf -j "$jobs" --target kovelmar >/dev/null
fast=build-bench/kovelmar
reference=build-bench-printf/kovelmar
make_grid=build-bench/kovelmar_make_grid

"$make_grid" $((2000 / scale)) $((2000 / scale)) 10 "$work/dense.bin"
"$make_grid" $((200000 / scale)) 20 10 "$work/wide.bin"
"$make_grid" $((10000 / scale)) $((10000 / scale)) 100 "$work/sparse.bin"
"$make_grid" 1000 1000 10 "$work/medium.bin"
"$make_grid" 100 100 10 "$work/small.bin"
if [ "$size" = full ]; then
  "$make_grid" 4000 4000 10 "$work/large.bin"
fi

# Wall time of a command in microseconds; what it prints is discarded.
micros() {
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null
  echo $(( ${EPOCHREALTIME/./} - start ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f s", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }
# "1 run", "9 runs".
count() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 ${2}s"; fi; }

copy_output() { cat "$1" > "$2"; }
read_input() { cat "$1" > /dev/null; }

# shape, target ratio, then the two commands as words of "a" and "b" runs.
compare() {
  local shape=$1 target=$2
  local a_times="$work/a.t" b_times="$work/b.t"
  : > "$a_times"; : > "$b_times"
  for _ in $(seq "$runs"); do
    micros run_a >> "$a_times"
    micros run_b >> "$b_times"
  done
  local a b r
  a=$(median < "$a_times"); b=$(median < "$b_times"); r=$(ratio "$a" "$b")
  if [ "$size" = full ]; then
    printf '%-15s %12s %12s %8sx %8s  %s\n' "$shape" "$(seconds "$a")" "$(seconds "$b")" "$r" \
      "<= $target" "$(verdict "$r" "$target")"
  else
    printf '%-15s %12s %12s %8sx\n' "$shape" "$(seconds "$a")" "$(seconds "$b")" "$r"
  fi
}

echo "kovelmar against its I/O floor, SIZE=$size: $(count "$runs" run) of each, alternating;"
echo "medians, and ratio = kovelmar / floor"
if [ "$size" = full ]; then
  printf '%-15s %12s %12s %9s %8s\n' shape kovelmar floor ratio target
else
  # Start-up and the floors' own overheads weigh more in small grids: the
  # targets are for the full size, so the small one prints ratios only.
  echo "(the ratio targets are for SIZE=full: no verdict on them at this size)"
  printf '%-15s %12s %12s %9s\n' shape kovelmar floor ratio
fi

# The dense grid in each of the eleven formats, against copying its own
# output: plain %g (no third argument), the fixed formats 0 to 8, and 9.
format_name=(%6.0f %6.1f %6.2f %6.3f %6.4f %7.5f %8.6f %9.7f %10.8f %10.9g)
for digits in - 0 1 2 3 4 5 6 7 8 9; do
  if [ "$digits" = - ]; then
    format=(); name=%g; target=1.3
  else
    format=("$digits"); name=${format_name[$digits]}; target=1.35
    [ "$digits" = 9 ] && target=1.45
  fi
  "$fast" "$work/dense.bin" "$work/dense.xyz" "${format[@]}" >/dev/null
  run_a() { "$fast" "$work/dense.bin" "$work/out.xyz" "${format[@]}"; }
  run_b() { copy_output "$work/dense.xyz" "$work/copy.xyz"; }
  compare "dense $name" "$target"
done
"$fast" "$work/dense.bin" "$work/dense.xyz" >/dev/null

"$fast" "$work/wide.bin" "$work/wide.xyz" >/dev/null
run_a() { "$fast" "$work/wide.bin" "$work/out.xyz"; }
run_b() { copy_output "$work/wide.xyz" "$work/copy.xyz"; }
compare wide 1.4
rm -f "$work/wide.xyz"

run_a() { "$fast" "$work/sparse.bin" "$work/out.xyz"; }
run_b() { read_input "$work/sparse.bin"; }
compare sparse 1.25

windows=build-windows/kovelmar.exe
windows_copy=build-windows/kovelmar_copy_blocks.exe
if [ -x "$windows" ] && [ -x "$windows_copy" ] && command -v wine >/dev/null; then
  export WINEDEBUG=-all
  wine "$windows" "$work/dense.bin" "$work/dense-windows.xyz" >/dev/null
  if ! cmp -s <(tr -d '\r' < "$work/dense-windows.xyz") "$work/dense.xyz"; then
    echo "FAILED: the Windows output is not the Linux output with CR LF line ends" >&2
    exit 1
  fi
  run_a() { wine "$windows" "$work/dense.bin" "$work/out.xyz"; }
  run_b() { wine "$windows_copy" "$work/dense-windows.xyz" "$work/copy.xyz"; }
  compare windows 1.5
else
  echo "windows         (skipped: needs build-windows/ with kovelmar.exe and kovelmar_copy_blocks.exe, and wine)"
fi
rm -f "$work/out.xyz" "$work/copy.xyz" "$work/dense-windows.xyz"

# Every core against one: the dense grid pinned to CPU 0, to CPU 1 (the
# CPUs of a shared machine may differ in speed; their mean is the one-core
# time) and on all of them, in turn.
if command -v taskset >/dev/null && [ "$jobs" -ge 2 ]; then
  echo
  echo "all cores against one, dense grid: $(count "$runs" round) of three runs, pinned to CPU 0,"
  echo "to CPU 1 and on all $jobs; medians, and ratio = all / the mean of CPU 0 and CPU 1"
  if [ "$size" = full ]; then
    printf '%-15s %12s %12s %12s %9s %8s\n' format "CPU 0" "CPU 1" "all $jobs" ratio target
  else
    printf '%-15s %12s %12s %12s %9s\n' format "CPU 0" "CPU 1" "all $jobs" ratio
  fi
  for digits in - 9; do
    if [ "$digits" = - ]; then format=(); name=%g; else format=("$digits"); name=%10.9g; fi
    : > "$work/c0.t"; : > "$work/c1.t"; : > "$work/all.t"
    for _ in $(seq "$runs"); do
      micros taskset -c 0 "$fast" "$work/dense.bin" "$work/out.xyz" "${format[@]}" >> "$work/c0.t"
      micros taskset -c 1 "$fast" "$work/dense.bin" "$work/out.xyz" "${format[@]}" >> "$work/c1.t"
      micros "$fast" "$work/dense.bin" "$work/out.xyz" "${format[@]}" >> "$work/all.t"
    done
    c0=$(median < "$work/c0.t"); c1=$(median < "$work/c1.t"); all=$(median < "$work/all.t")
    r=$(awk -v a="$all" -v b="$c0" -v c="$c1" 'BEGIN { printf "%.2f", 2 * a / (b + c) }')
    if [ "$size" = full ]; then
      printf '%-15s %12s %12s %12s %8sx %8s  %s\n' "dense $name" "$(seconds "$c0")" \
        "$(seconds "$c1")" "$(seconds "$all")" "$r" "<= 0.6" "$(verdict "$r" 0.6)"
    else
      printf '%-15s %12s %12s %12s %8sx\n' "dense $name" "$(seconds "$c0")" \
        "$(seconds "$c1")" "$(seconds "$all")" "$r"
    fi
  done
  rm -f "$work/out.xyz"
fi

echo
for digits in - 2; do
  "$fast" "$work/dense.bin" "$work/fast.xyz" "$digits" >/dev/null
  "$reference" "$work/dense.bin" "$work/reference.xyz" "$digits" >/dev/null
  if ! cmp -s "$work/fast.xyz" "$work/reference.xyz"; then
    echo "FAILED: the output with dezimalstellen '$digits' differs from the printf build" >&2
    exit 1
  fi
done
run_a() { "$fast" "$work/dense.bin" "$work/fast.xyz"; }
run_b() { "$reference" "$work/dense.bin" "$work/reference.xyz"; }
: > "$work/a.t"; : > "$work/b.t"
for _ in $(seq "$runs"); do
  micros run_a >> "$work/a.t"
  micros run_b >> "$work/b.t"
done
f=$(median < "$work/a.t"); r=$(median < "$work/b.t")
echo "dense grid against the printf build: $(seconds "$f") and $(seconds "$r"), $(ratio "$r" "$f") times as fast;"
echo "  the outputs are byte-identical in the default format (%g) and in format 2 (%6.2f)"
rm -f "$work/fast.xyz" "$work/reference.xyz"

if command -v valgrind >/dev/null; then
  # Instructions of a run, from callgrind's summary.
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/refs:/ { gsub(",", "", $NF); print $NF }'
  }
  # One grid at every SIZE, so the verdicts hold at any size.
  echo
  echo "callgrind, 1000 x 1000 grid: instructions per data line, start-up and all threads included"
  printf '%-10s %14s %12s %10s %8s\n' format instructions "data lines" "per line" target
  for entry in "- %g 85" "2 %6.2f 95" "5 %7.5f 100" "9 %10.9g 105"; do
    read -r digits name target <<< "$entry"
    "$fast" "$work/medium.bin" "$work/medium.xyz" "$digits" >/dev/null
    lines=$(( $(wc -l < "$work/medium.xyz") - 6 ))
    total=$(instructions "$fast" "$work/medium.bin" "$work/medium.xyz" "$digits")
    per_line=$(awk -v t="$total" -v l="$lines" 'BEGIN { printf "%.1f", t / l }')
    printf '%-10s %14s %12s %10s %8s  %s\n' "$name" "$total" "$lines" "$per_line" "<= $target" \
      "$(verdict "$per_line" "$target")"
  done
fi

if [ -x /usr/bin/time ]; then
  # Address-space randomisation changes how many pages of the shared
  # libraries are mapped, by up to 300 KB from run to run; without it
  # (setarch -R, where the system allows) the figure repeats exactly.
  norandom=()
  if command -v setarch >/dev/null && setarch -R true 2>/dev/null; then
    norandom=(setarch -R)
  fi
  echo
  echo "peak resident memory, general format (median of 9 runs${norandom[*]:+, address randomisation off})"
  grids="small dense wide"
  [ "$size" = full ] && grids="small dense large wide"
  for grid in $grids; do
    for _ in $(seq 9); do
      { /usr/bin/time -f '%M' "${norandom[@]}" "$fast" "$work/$grid.bin" "$work/out.xyz" \
          >/dev/null; } 2>&1
      rm -f "$work/out.xyz"
    done | median > "$work/kb.$grid"
    echo "  $grid grid: $(cat "$work/kb.$grid") KB"
  done
  # Grids up to 8,192 columns wide take the same memory; a wider one adds
  # its x texts, 24 bytes a column.
  small=$(cat "$work/kb.small")
  same=met
  for grid in $grids; do
    [ "$grid" = wide ] && continue
    [ "$(cat "$work/kb.$grid")" = "$small" ] || same=MISSED
  done
  bound=$(( small + 200000 / scale * 24 / 1024 ))
  echo "  the same for every grid up to 8,192 columns: $same;" \
    "wide grid <= $bound KB ($small KB and its x texts): $(verdict "$(cat "$work/kb.wide")" "$bound")"
fi
