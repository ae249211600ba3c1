#!/usr/bin/env bash
# Compares the outputs of two builds byte for byte: every format (no third
# argument, and 0 to 9) on the benchmark grids, the bundled sample, a grid
# wider than 2^20 columns (whose x beyond that column is converted in its
# line) and a grid of random bit patterns (every class of float, NaNs and
# infinities included). For a change that must not move a byte.
#
#   bench/compare_outputs.sh OLD NEW
#   OLD_LAUNCHER=qemu-s390x NEW_LAUNCHER=qemu-s390x bench/compare_outputs.sh OLD NEW
#   SIZE=small bench/compare_outputs.sh OLD NEW   (grids a tenth as wide and tall)
#   OPTIONS="--xy-decimals 2" bench/compare_outputs.sh OLD NEW
#
# OLD and NEW are programs; OLD_LAUNCHER and NEW_LAUNCHER run them (wine,
# qemu-s390x, ...). OPTIONS go before the names on both sides, to compare
# the outputs of options across platforms. MAKE_GRID names the grid maker
# (default build/kovelmar_make_grid). Grids and outputs go to a temporary
# folder (TMPDIR). Prints one line a grid and format that differs, and a summary;
# exits 1 if any differs.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
old=$1
new=$2
read -r -a old_launcher <<< "${OLD_LAUNCHER:-}"
read -r -a new_launcher <<< "${NEW_LAUNCHER:-}"
read -r -a options <<< "${OPTIONS:-}"
make_grid=${MAKE_GRID:-build/kovelmar_make_grid}
scale=1
[ "${SIZE:-full}" = small ] && scale=10
work=$(mktemp -d "${TMPDIR:-/tmp}/kovelmar-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$make_grid" $((2000 / scale)) $((2000 / scale)) 10 "$work/dense.bin" >/dev/null
"$make_grid" $((200000 / scale)) 20 10 "$work/wide.bin" >/dev/null
"$make_grid" $((10000 / scale)) $((10000 / scale)) 100 "$work/sparse.bin" >/dev/null
"$make_grid" 1000 1000 10 "$work/medium.bin" >/dev/null
"$make_grid" 100 100 10 "$work/small.bin" >/dev/null
"$make_grid" 1100000 3 50 "$work/beyond-2-20.bin" 1234.56789 -98765.4 0.0123456789 >/dev/null
cp examples/terrain.bin "$work/terrain.bin"
# 300 x 200 random bit patterns under a header whose nodata (the lowest
# float) lets every cell but NaNs and -inf through, with a corner and a
# cell size that round at every step.
{
  printf '\x00\x00\x96\x43\x00\x00\x48\x43\x9a\x99\x99\x3f\x00\x24\x74\xc9\x2b\x52\x4a\x3c'
  printf '\xff\xff\x7f\xff'
  head -c 24 /dev/zero
  head -c $((300 * 200 * 4)) /dev/urandom
} > "$work/random.bin"

differ=0
compared=0
for grid in dense wide sparse medium small beyond-2-20 terrain random; do
  for digits in none 0 1 2 3 4 5 6 7 8 9; do
    arguments=("${options[@]}" "$work/$grid.bin")
    for side in old new; do
      if [ "$side" = old ]; then
        command=("${old_launcher[@]}" "$old")
      else
        command=("${new_launcher[@]}" "$new")
      fi
      if [ "$digits" = none ]; then
        "${command[@]}" "${arguments[@]}" "$work/$side.xyz" > "$work/$side.console" 2>/dev/null
      else
        "${command[@]}" "${arguments[@]}" "$work/$side.xyz" "$digits" > "$work/$side.console" \
          2>/dev/null
      fi
    done
    compared=$((compared + 1))
    if ! cmp -s "$work/old.xyz" "$work/new.xyz"; then
      echo "$grid, format $digits: the outputs differ ($(cmp "$work/old.xyz" "$work/new.xyz" | head -1))"
      differ=$((differ + 1))
    elif ! cmp -s "$work/old.console" "$work/new.console"; then
      echo "$grid, format $digits: the console texts differ"
      differ=$((differ + 1))
    fi
  done
done
echo "compared $compared outputs and console texts of 8 grids in 11 formats: $differ differ"
[ "$differ" -eq 0 ]
