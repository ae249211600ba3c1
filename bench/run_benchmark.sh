#!/usr/bin/env bash
# Whole-run benchmark. Each grid shape is converted alternately with its
# I/O floor, measured in the same run; each table row gives the medians of
# RUNS runs of each and their ratio (kovelmar's time divided by the
# floor's), next to the target ratio. First each run overwriting the output
# of the one before (what a rerun does; both sides then wait for the old
# file's writeback):
#   dense   2000 x 2000, 10 % nodata, in each of the eleven formats: against
#           copying its own output
#   wide    200,000 x 20, 10 % nodata, %g: against copying its output
#   sparse  10,000 x 10,000, every cell nodata: against reading the input
#   windows the dense grid with the Windows build under Wine: against a
#           MinGW program that copies the same output in 256 KiB pieces
#           (only where build-windows/ holds a build and Wine is installed)
# then what users mostly do, each run writing a new file (both sides'
# outputs removed before each run, outside the timing), with the user and
# kernel CPU of each side beside the wall time:
#   dense   2000 x 2000 in each of the eleven formats, and 1000 x 1000 and
#           300 x 300 in %g, %6.2f and %10.9g: against cat into a new file
#   xy 2    2000 x 2000 of half-metre cells, format 2, with --xy-decimals 2:
#           against the same run without the option (the same bytes)
#   batches 8 tiles of 1000 x 1000 and 32 of 300 x 300, format 2, converted
#           two at a time (xargs -P 2): against copying their outputs two
#           at a time
#   batch per CPU  four 1000 x 1000 tiles a CPU, converted as many at a
#           time as there are CPUs: against copying their outputs the same
#           way, and its CPU against the same runs one at a time on one CPU
#   scattered  262,144 x 1,000 cells, one in 4,096 with data: every CPU
#           against one (taskset, the first and the second CPU in turn),
#           and against cat of the input
#   tiny    a grid of 3 x 2 cells, format 2: against a plain program doing
#           the same conversion with fopen, fread and fprintf (wall and
#           CPU, 30 runs each)
# and the context switches of one 1000 x 1000 run; then times the dense
# grid on one CPU and on all of them (%g and %10.9g), and, each run writing
# a new file, in format 2 under taskset on one CPU, 2, 4 and all of them
# and with no taskset, and cut into 2, 4 and as many slices as CPUs, each
# slice converted at once by a process on a CPU of its own (what the
# machine itself gives N CPUs), CPU beside wall, against cat into a new
# file and the write floor (kovelmar_write_floor: write(2) of the same
# bytes from memory into a new file, timed around the calls); checks the
# output against a build that formats every line with the C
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
# The CPUs the program may use here, which size its workers and memory:
# nproc counts those of the affinity mask (not a cgroup's CPU quota).
usable_cpus=$jobs
work=$(mktemp -d "${TMPDIR:-/tmp}/kovelmar-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

case "$size" in
  full) scale=1 ;;
  small) scale=10 ;;
  *) echo "SIZE must be full or small" >&2; exit 2 ;;
esac

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$jobs" --target kovelmar kovelmar_make_grid kovelmar_copy_blocks \
  kovelmar_plain_convert kovelmar_run_stats kovelmar_write_floor >/dev/null
cmake -S . -B build-bench-printf -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=OFF \
  -DKOVELMAR_PRINTF_FORMATTER=ON >/dev/null
cmake --build build-bench-printf -j "$jobs" --target kovelmar >/dev/null
fast=build-bench/kovelmar
reference=build-bench-printf/kovelmar
make_grid=build-bench/kovelmar_make_grid
run_stats=build-bench/kovelmar_run_stats
plain=build-bench/kovelmar_plain_convert
write_floor=build-bench/kovelmar_write_floor

"$make_grid" $((2000 / scale)) $((2000 / scale)) 10 "$work/dense.bin"
"$make_grid" $((200000 / scale)) 20 10 "$work/wide.bin"
"$make_grid" $((10000 / scale)) $((10000 / scale)) 100 "$work/sparse.bin"
"$make_grid" 1000 1000 10 "$work/medium.bin"
"$make_grid" 100 100 10 "$work/small.bin"
"$make_grid" 300 300 10 "$work/tile300.bin"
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

echo "Overwriting the output of the run before (a rerun)."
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
    format=(); name=%g; target=1.15
  else
    format=("$digits"); name=${format_name[$digits]}; target=1.25
    [ "$digits" = 9 ] && target=1.25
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

# New files. Each side's run goes through kovelmar_run_stats, which reports
# its wall time, user and kernel CPU (microseconds) and context switches;
# the outputs are removed before each run, outside the timing. Wall times
# are medians; user and kernel CPU are means, since the system splits a
# process's CPU time between the two by sampling at each clock tick (4 ms),
# which only an average over the runs makes fair (their sum is exact).
column_median() { awk -v n="$2" '{ print $n }' "$1" | median; }
column_mean() { awk -v n="$2" '{ sum += $n } END { printf "%.0f", sum / NR }' "$1"; }
milliseconds() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
# new_file_compare SHAPE TARGET OUTPUT_A OUTPUT_B: alternates the commands
# in the arrays side_a and side_b (run with standard output into
# stdout_a and stdout_b), removing OUTPUT_A and OUTPUT_B (files or globs)
# before each run; prints the wall time of each, their ratio, and the user
# and kernel CPU of each.
new_file_compare() {
  local shape=$1 target=$2 output_a=$3 output_b=$4
  : > "$work/a.s"; : > "$work/b.s"
  for _ in $(seq "$runs"); do
    rm -f $output_a
    "$run_stats" -o "$stdout_a" "${side_a[@]}" 2>> "$work/a.s" < /dev/null
    rm -f $output_b
    "$run_stats" -o "$stdout_b" "${side_b[@]}" 2>> "$work/b.s" < /dev/null
  done
  local a b r
  a=$(column_median "$work/a.s" 1); b=$(column_median "$work/b.s" 1); r=$(ratio "$a" "$b")
  local judged="<= $target" judgement
  judgement=$(verdict "$r" "$target")
  if [ "$size" != full ]; then
    judged=""; judgement=""
  fi
  printf '%-18s %8s %8s %7sx %7s %-6s  %7s %7s %7s %7s\n' "$shape" "$(milliseconds "$a")" \
    "$(milliseconds "$b")" "$r" "$judged" "$judgement" \
    "$(milliseconds "$(column_mean "$work/a.s" 2)")" \
    "$(milliseconds "$(column_mean "$work/a.s" 3)")" \
    "$(milliseconds "$(column_mean "$work/b.s" 2)")" \
    "$(milliseconds "$(column_mean "$work/b.s" 3)")"
}
echo
echo "New files (what users mostly do): $(count "$runs" run) of each, alternating; in ms, wall"
echo "times medians, ratio = kovelmar / floor (wall); mean CPU user and kernel of kovelmar (k)"
echo "and of the floor (f)."
echo "Floors: cat into a new file; for the batches, copying the same outputs two at a time"
echo "(kovelmar_copy_blocks)."
printf '%-18s %8s %8s %8s %7s %-6s  %7s %7s %7s %7s\n' shape kovelmar floor ratio target "" \
  "k user" "k kern" "f user" "f kern"
stdout_a=/dev/null
for row in "2000 dense -" "2000 dense 0" "2000 dense 1" "2000 dense 2" "2000 dense 3" \
  "2000 dense 4" "2000 dense 5" "2000 dense 6" "2000 dense 7" "2000 dense 8" "2000 dense 9" \
  "1000 medium -" "1000 medium 2" "1000 medium 9" "300 tile300 -" "300 tile300 2" \
  "300 tile300 9"; do
  read -r side grid digits <<< "$row"
  if [ "$digits" = - ]; then
    format=(); name=%g
  else
    format=("$digits"); name=${format_name[$digits]}
  fi
  case "$side,$digits" in
    2000,9) target=1.25 ;;
    2000,*) target=1.15 ;;
    1000,9) target=1.3 ;;
    1000,*) target=1.2 ;;
    *) target=1.3 ;;
  esac
  [ "$grid" = dense ] && side=$((side / scale))
  "$fast" "$work/$grid.bin" "$work/$grid.ref.xyz" "${format[@]}" >/dev/null
  side_a=("$fast" "$work/$grid.bin" "$work/new.xyz" "${format[@]}")
  side_b=(cat "$work/$grid.ref.xyz")
  stdout_b="$work/copy.xyz"
  new_file_compare "${side}^2 $name" "$target" "$work/new.xyz" "$work/copy.xyz"
  rm -f "$work/$grid.ref.xyz" "$work/new.xyz" "$work/copy.xyz"
done

# x and y with two decimals against the same run in %g, on a grid of
# half-metre cells whose centres (2500.25, 7500.75, ...) are the same text
# either way, so that both write the same bytes: each coordinate's text is
# made once a column or a row, so the option should cost nothing a line.
"$make_grid" $((2000 / scale)) $((2000 / scale)) 10 "$work/halves.bin" 2500 7500 0.5 >/dev/null
side_a=("$fast" --xy-decimals 2 "$work/halves.bin" "$work/new.xyz" 2)
side_b=("$fast" "$work/halves.bin" "$work/copy.xyz" 2)
stdout_b=/dev/null
new_file_compare "$((2000 / scale))^2 2 xy 2 / %g" 1.05 "$work/new.xyz" "$work/copy.xyz"
rm -f "$work/halves.bin" "$work/new.xyz" "$work/copy.xyz"

# Batches of tiles, two at a time: distinct grids (other corners), each
# into a new file; the floor copies the same outputs two at a time.
copy=build-bench/kovelmar_copy_blocks
for batch in "8 1000" "32 300"; do
  read -r tiles side <<< "$batch"
  : > "$work/convert.list"; : > "$work/copy.list"
  for k in $(seq "$tiles"); do
    "$make_grid" "$side" "$side" 10 "$work/t$k.bin" $((1000 * k)) $((2000 * k)) 25 >/dev/null
    "$fast" "$work/t$k.bin" "$work/t$k.ref.xyz" 2 >/dev/null
    echo "$work/t$k.bin $work/t$k.xyz 2" >> "$work/convert.list"
    echo "$work/t$k.ref.xyz $work/t$k.copy.xyz" >> "$work/copy.list"
  done
  side_a=(xargs -P 2 -n 3 -a "$work/convert.list" "$fast")
  side_b=(xargs -P 2 -n 2 -a "$work/copy.list" "$copy")
  stdout_b=/dev/null
  target=1.4; [ "$side" -ge 1000 ] && target=1.6
  new_file_compare "batch $tiles x ${side}^2" "$target" "$work/t*[0-9].xyz" "$work/t*.copy.xyz"
  rm -f "$work"/t*.bin "$work"/t*.xyz
done

# A batch on a machine whose every CPU has work: four 1000 x 1000 tiles a
# CPU, converted as many at a time as there are CPUs, against copying
# their outputs the same way; and its CPU against the CPU of the same
# conversions one at a time on one CPU (each run's one-thread CPU).
tiles=$(( 4 * usable_cpus ))
: > "$work/convert.list"; : > "$work/copy.list"
for k in $(seq "$tiles"); do
  "$make_grid" $((1000 / scale)) $((1000 / scale)) 10 "$work/t$k.bin" $((1000 * k)) \
    $((2000 * k)) 25 >/dev/null
  "$fast" "$work/t$k.bin" "$work/t$k.ref.xyz" 2 >/dev/null
  echo "$work/t$k.bin $work/t$k.xyz 2" >> "$work/convert.list"
  echo "$work/t$k.ref.xyz $work/t$k.copy.xyz" >> "$work/copy.list"
done
side_a=(xargs -P "$usable_cpus" -n 3 -a "$work/convert.list" "$fast")
side_b=(xargs -P "$usable_cpus" -n 2 -a "$work/copy.list" "$copy")
stdout_b=/dev/null
new_file_compare "batch 4/CPU $((1000 / scale))^2" 1.3 \
  "$work/t*[0-9].xyz" "$work/t*.copy.xyz"
batch_cpu=$(awk '{ sum += $2 + $3 } END { printf "%.0f", sum / NR }' "$work/a.s")
if command -v taskset >/dev/null; then
  side_a=(xargs -P 1 -n 3 -a "$work/convert.list" taskset -c "$(taskset -cp $$ |
    sed 's/.*: //; s/[-,].*//')" "$fast")
  : > "$work/one.s"
  for _ in $(seq "$runs"); do
    rm -f "$work"/t*[0-9].xyz
    "$run_stats" -o /dev/null "${side_a[@]}" 2>> "$work/one.s" < /dev/null
  done
  one_cpu_batch=$(awk '{ sum += $2 + $3 } END { printf "%.0f", sum / NR }' "$work/one.s")
  r=$(ratio "$batch_cpu" "$one_cpu_batch")
  printf '%-18s %8s %8s %7sx %7s %-6s\n' "  its CPU / 1 CPU" "$(milliseconds "$batch_cpu")" \
    "$(milliseconds "$one_cpu_batch")" "$r" "<= 1.15" \
    "$([ "$size" = full ] && verdict "$r" 1.15)"
fi
rm -f "$work"/t*.bin "$work"/t*.xyz "$work/one.s"

# Thinly scattered data: 262,144 columns, one cell in 4,096 with data, so
# nearly every piece holds a line or two. Workers must cost nothing here:
# every CPU against one (taskset), and against cat of the input.
if command -v python3 >/dev/null; then
  python3 -c "
import struct, array, sys
n, rows = 262144, int(sys.argv[2])
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<12f', n, rows, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0))
    row = array.array('f', ([5.5] + [-9999.0] * 4095) * 64)[:n].tobytes()
    for _ in range(rows):
        f.write(row)
" "$work/scattered.bin" $((1000 / scale))
  # One CPU is the mean of the first and the second CPU of this script's
  # (their speeds may differ: a run on every CPU uses both); every CPU is
  # all of this script's; each run under taskset, so that both sides pay
  # for starting it.
  own_list=$(taskset -cp $$ 2>/dev/null | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last; c++) print c }')
  one_cpus=$(head -n 2 <<< "${own_list:-0}")
  every_cpu=$(paste -sd, <<< "${own_list:-0}")
  : > "$work/sc.all.s"; : > "$work/sc.one.s"
  for _ in $(seq "$runs"); do
    for cpu in $one_cpus; do
      rm -f "$work/new.xyz"
      "$run_stats" -o /dev/null taskset -c "$every_cpu" "$fast" "$work/scattered.bin" \
        "$work/new.xyz" 2>> "$work/sc.all.s" < /dev/null
      rm -f "$work/new.xyz"
      "$run_stats" -o /dev/null taskset -c "$cpu" "$fast" "$work/scattered.bin" "$work/new.xyz" \
        2>> "$work/sc.one.s" < /dev/null
    done
  done
  a=$(column_median "$work/sc.all.s" 1); b=$(column_median "$work/sc.one.s" 1)
  r=$(ratio "$a" "$b")
  judged="<= 1.0"; judgement=$(verdict "$r" 1.0)
  [ "$size" = full ] || { judged=""; judgement=""; }
  printf '%-18s %8s %8s %7sx %7s %-6s  %7s %7s\n' "scattered all/1CPU" "$(milliseconds "$a")" \
    "$(milliseconds "$b")" "$r" "$judged" "$judgement" \
    "$(milliseconds "$(column_mean "$work/sc.all.s" 2)")" \
    "$(milliseconds "$(column_mean "$work/sc.all.s" 3)")"
  rm -f "$work/sc.all.s" "$work/sc.one.s"
  side_a=("$fast" "$work/scattered.bin" "$work/new.xyz")
  side_b=(cat "$work/scattered.bin")
  stdout_b=/dev/null
  # cat's output goes to the null device: nothing of its own to remove.
  new_file_compare "scattered / cat" 1.6 "$work/new.xyz" "$work/nothing"
  rm -f "$work/scattered.bin" "$work/new.xyz" "$work/copy.xyz"
fi

# A tiny grid, 3 x 2 cells: start-up is all of it. Against the plain
# stdio program, 30 runs each: wall time, and CPU (user and kernel
# together, the median).
printf '\x00\x00\x40\x40\x00\x00\x00\x40\x00\x00\xc8\x42\x00\x00\x48\x43\x00\x00\x20\x41\x00\x00\xc6\xc2' \
  > "$work/tiny.bin"
head -c 24 /dev/zero >> "$work/tiny.bin"
printf '\x00\x00\xc0\x3f\x00\x00\xc6\xc2\x00\x00\x40\x40\x00\x00\xc8\xc2\x00\x00\x00\x00\x00\x00\xe8\x40' \
  >> "$work/tiny.bin"
"$fast" "$work/tiny.bin" "$work/tiny.xyz" 2 >/dev/null
"$plain" "$work/tiny.bin" "$work/tiny.plain.xyz" 2 >/dev/null
if ! cmp -s "$work/tiny.xyz" "$work/tiny.plain.xyz"; then
  echo "FAILED: the plain program's output of the tiny grid is not kovelmar's" >&2
  exit 1
fi
saved_runs=$runs
runs=30
side_a=("$fast" "$work/tiny.bin" "$work/tiny.xyz" 2)
side_b=("$plain" "$work/tiny.bin" "$work/tiny.plain.xyz" 2)
stdout_b=/dev/null
new_file_compare "3 x 2, wall" 1.0 "$work/tiny.xyz" "$work/tiny.plain.xyz"
runs=$saved_runs
cpu_a=$(awk '{ print $2 + $3 }' "$work/a.s" | median)
cpu_b=$(awk '{ print $2 + $3 }' "$work/b.s" | median)
printf '%-18s %8s %8s %7sx %7s %-6s\n' "3 x 2, CPU" "$(milliseconds "$cpu_a")" \
  "$(milliseconds "$cpu_b")" "$(ratio "$cpu_a" "$cpu_b")" "<= 1.5" \
  "$(verdict "$(ratio "$cpu_a" "$cpu_b")" 1.5)"

# Context switches of one 1000 x 1000 run into a new file (the median of
# RUNS), voluntary (waits) and involuntary (preemptions).
: > "$work/cs.s"
for _ in $(seq "$runs"); do
  rm -f "$work/new.xyz"
  "$run_stats" -o /dev/null "$fast" "$work/medium.bin" "$work/new.xyz" 2 2>> "$work/cs.s"
done
echo "context switches of a 1000^2 run (format 2): $(column_median "$work/cs.s" 4) voluntary," \
  "$(column_median "$work/cs.s" 5) involuntary"
rm -f "$work/new.xyz"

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

# The CPUs a run is given: the dense grid in format 2, each run writing a
# new file (removed before each run, outside the timing), under taskset
# on the first CPU, on the second (the CPUs of a shared machine may differ
# in speed; their mean is the one-CPU figure), on the first 2 and 4, and on
# every CPU the benchmark may use, and with no taskset at all (the
# machine's default); cat of the output into a new file is the floor. The
# runs go round the rows in turn, RUNS rounds; wall times are medians, CPU
# (user + kernel, through kovelmar_run_stats) means. The one-CPU run's CPU
# is the work to be done: on N CPUs no run can take less than that over N.
if command -v taskset >/dev/null; then
  # The CPUs this script may run on, one a line, from its affinity list
  # ("0-3,8,10-11").
  own_cpus=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last; c++) print c }')
  # The first N of them, as taskset takes them ("0,1,2").
  first_cpus() { head -n "$1" <<< "$own_cpus" | paste -sd, -; }
  usable=$(wc -l <<< "$own_cpus")
  rows=(first)
  [ "$usable" -ge 2 ] && rows+=(second 2 slices2)
  [ "$usable" -gt 4 ] && rows+=(4 slices4)
  [ "$usable" -gt 2 ] && rows+=("$usable" "slices$usable")
  rows+=(default cat floor)
  "$fast" "$work/dense.bin" "$work/dense2.ref.xyz" 2 >/dev/null
  # The machine's own floor for N CPUs: the dense grid cut into N slices of
  # rows (each slice's header says where it lies, so the N outputs hold the
  # same lines as the whole grid's), converted by N processes at once, each
  # pinned to a CPU of its own. Nothing is shared between them but the
  # machine (caches, memory, the file system), and each writes a file of
  # its own.
  columns=$((2000 / scale)) grid_rows=$((2000 / scale))
  cut_slices() {
    local count=$1 k start=0 end rows
    for k in $(seq 0 $((count - 1))); do
      end=$(( (k + 1) * grid_rows / count )); rows=$((end - start))
      "$make_grid" "$columns" "$rows" 10 "$work/slice.head" 2500 \
        $((7500 + (grid_rows - end) * 25)) 25 >/dev/null
      { head -c 48 "$work/slice.head"
        dd if="$work/dense.bin" bs=1M iflag=skip_bytes,count_bytes skip=$((48 + start * columns * 4)) \
          count=$((rows * columns * 4)) status=none; } > "$work/slices$count.$k.bin"
      "$fast" "$work/slices$count.$k.bin" "$work/slices$count.$k.xyz" 2 >/dev/null
      start=$end
    done
    rm -f "$work/slice.head"
    # The slices' data lines, in order, are the whole grid's.
    if ! cmp -s <(tail -n +7 "$work/dense2.ref.xyz") \
        <(for k in $(seq 0 $((count - 1))); do tail -n +7 "$work/slices$count.$k.xyz"; done); then
      echo "FAILED: the $count slices of the dense grid do not give its lines" >&2
      exit 1
    fi
    rm -f "$work/slices$count".*.xyz
  }
  for row in "${rows[@]}"; do
    case "$row" in slices*) cut_slices "${row#slices}" ;; esac
  done
  for row in "${rows[@]}"; do : > "$work/cpus.$row.s"; done
  for _ in $(seq "$runs"); do
    for row in "${rows[@]}"; do
      case "$row" in
        first) command=(taskset -c "$(first_cpus 1)" "$fast") ;;
        second) command=(taskset -c "$(sed -n 2p <<< "$own_cpus")" "$fast") ;;
        default) command=("$fast") ;;
        cat | floor | slices*) command=() ;;
        *) command=(taskset -c "$(first_cpus "$row")" "$fast") ;;
      esac
      rm -f "$work/new.xyz" "$work"/slices*.xyz
      if [ "${row#slices}" != "$row" ]; then
        # The shell that starts them costs about a millisecond more than
        # taskset alone starting one run.
        "$run_stats" -o /dev/null sh -c 'k=0; for cpu in $3; do
            taskset -c "$cpu" "$1" "$2.$k.bin" "$2.$k.xyz" 2 & k=$((k + 1)); done; wait' sh \
          "$fast" "$work/$row" "$(first_cpus "${row#slices}" | tr , ' ')" \
          2>> "$work/cpus.$row.s" < /dev/null
      elif [ "$row" = cat ]; then
        "$run_stats" -o "$work/new.xyz" cat "$work/dense2.ref.xyz" 2>> "$work/cpus.$row.s" \
          < /dev/null
      elif [ "$row" = floor ]; then
        # Its wall is the time around the writes alone, as the program says.
        wall=$("$write_floor" "$work/dense2.ref.xyz" "$work/new.xyz")
        echo "$wall 0 0 0 0 0" >> "$work/cpus.$row.s"
      else
        "$run_stats" -o /dev/null "${command[@]}" "$work/dense.bin" "$work/new.xyz" 2 \
          2>> "$work/cpus.$row.s" < /dev/null
      fi
    done
  done
  rm -f "$work/new.xyz" "$work/dense2.ref.xyz" "$work"/slices*
  wall_of() { column_median "$work/cpus.$1.s" 1; }
  cpu_of() { awk '{ sum += $2 + $3 } END { printf "%.0f", sum / NR }' "$work/cpus.$1.s"; }
  one_cpu=$(cpu_of first)
  [ "$usable" -ge 2 ] && one_cpu=$(( ($(cpu_of first) + $(cpu_of second)) / 2 ))
  floor=$(wall_of cat)
  echo
  echo "CPUs given by taskset, $((2000 / scale))^2 dense grid, format 2, new files: $(count "$runs" round)"
  echo "of every row in turn; in ms, wall medians, CPU (user + kernel) means; the bound of a"
  echo "run on N CPUs is the one-CPU CPU (the mean of the first and the second CPU) over N"
  printf '%-22s %8s %8s %8s %8s %9s\n' "CPUs" wall CPU user kernel "wall/cat"
  for row in "${rows[@]}"; do
    case "$row" in
      first) name="the first (taskset)" ;;
      second) name="the second (taskset)" ;;
      slices*) name="${row#slices} slices, a CPU each" ;;
      default) name="all $usable, no taskset" ;;
      cat) name="cat into a new file" ;;
      floor) name="write floor (write(2))" ;;
      *) name="$row (taskset)" ;;
    esac
    printf '%-22s %8s %8s %8s %8s %9s\n' "$name" "$(milliseconds "$(wall_of "$row")")" \
      "$(milliseconds "$(cpu_of "$row")")" \
      "$(milliseconds "$(column_mean "$work/cpus.$row.s" 2)")" \
      "$(milliseconds "$(column_mean "$work/cpus.$row.s" 3)")" \
      "$(ratio "$(wall_of "$row")" "$floor")"
  done
  # What the rows say against the targets for runs given two CPUs or more.
  judge() {
    if [ "$size" = full ]; then
      printf '  %-46s %7sx %8s  %s\n' "$1" "$2" "<= $3" "$(verdict "$2" "$3")"
    else
      printf '  %-46s %7sx\n' "$1" "$2"
    fi
  }
  if [ "$usable" -ge 2 ]; then
    judge "2 CPUs: wall / bound" "$(ratio "$(wall_of 2)" "$(( one_cpu / 2 ))")" 1.15
    # Where the two CPUs slow each other down (shared caches, memory, the
    # file system, or two virtual CPUs of one core), two runs that share
    # nothing miss that bound too: the two slices measure how near it the
    # machine itself comes.
    judge "2 CPUs: wall / 2 slices side by side" "$(ratio "$(wall_of 2)" "$(wall_of slices2)")" 1.05
    judge "2 slices side by side: wall / bound" \
      "$(ratio "$(wall_of slices2)" "$(( one_cpu / 2 ))")" 1.15
  fi
  if [ "$usable" -gt 4 ]; then
    judge "all $usable / 4 CPUs, wall" "$(ratio "$(wall_of "$usable")" "$(wall_of 4)")" 1.0
  fi
  if [ "$usable" -gt 2 ]; then
    judge "all $usable: CPU / one-CPU CPU" "$(ratio "$(cpu_of "$usable")" "$one_cpu")" 1.25
    # What the machine itself costs N runs at once: where N processes that
    # share nothing take more CPU than one, so may one process on N CPUs.
    for count in 4 "$usable"; do
      [ "$count" = 4 ] && [ "$usable" -le 4 ] && continue
      judge "$count slices side by side: CPU / one-CPU CPU" \
        "$(ratio "$(cpu_of "slices$count")" "$one_cpu")" 1.25
      judge "$count CPUs: CPU / $count slices side by side" \
        "$(ratio "$(cpu_of "$count")" "$(cpu_of "slices$count")")" 1.0
    done
  fi
  for row in 4 "$usable" default; do
    if [ "$usable" -ge 4 ] && { [ "$row" != 4 ] || [ "$usable" -gt 4 ]; }; then
      label="$row CPUs"; [ "$row" = default ] && label="no taskset"
      judge "$label: wall / write floor" "$(ratio "$(wall_of "$row")" "$(wall_of floor)")" 1.25
    fi
  done
  rm -f "$work"/cpus.*.s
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
  for entry in "- %g 72" "2 %6.2f 72" "5 %7.5f 80" "9 %10.9g 90"; do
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
  # With three pieces no grid up to 8,192 columns wide takes more than 4.8
  # MB (the read buffer, the pieces and the x texts); each piece more takes
  # 544 KiB at most (the lines of most grids fill a third of its text):
  # eight a pool beyond one a worker, up to 32 workers, one piece on one
  # CPU. A small grid takes less, its memory made for the grid; a wider
  # one adds its x texts, 16 bytes a column.
  workers=$(( usable_cpus - 1 < 32 ? usable_cpus - 1 : 32 ))
  pieces=$(( workers == 0 ? 1 : workers + 8 ))
  limit=$(( 4800 + (pieces - 3) * 544 ))
  small=$(cat "$work/kb.small")
  dense=$(cat "$work/kb.dense")
  within=met
  for grid in $grids; do
    [ "$grid" = wide ] && continue
    [ "$(cat "$work/kb.$grid")" -le "$limit" ] || within=MISSED
  done
  smaller=MISSED
  [ "$small" -lt "$dense" ] && smaller=met
  bound=$(( limit + 200000 / scale * 16 / 1024 ))
  echo "  on $usable_cpus CPUs ($workers workers, $pieces pieces): every grid up to 8,192" \
    "columns <= $limit KB: $within; the small grid below the dense one: $smaller;" \
    "wide grid <= $bound KB ($limit KB and its x texts): $(verdict "$(cat "$work/kb.wide")" "$bound")"
fi
