#!/bin/sh
# The grid maker refuses malformed arguments: its usage text, status 2 and
# no file, instead of a grid built from numbers it guessed; and a file it
# cannot make is named with the system's reason.
#   make_grid_refuses.sh MAKE_GRID
make_grid=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
grid="$dir/grid.bin"
failures=0

refused() {
  "$make_grid" "$@" >"$dir/said" 2>&1
  status=$?
  if [ "$status" -ne 2 ]; then
    echo "status $status, not 2, for: $*"
    failures=$((failures + 1))
  elif ! grep -q '^usage: kovelmar_make_grid COLUMNS ROWS NODATA_PERCENT OUTPUT' "$dir/said"; then
    echo "no usage text for: $*"
    failures=$((failures + 1))
  fi
  if [ -e "$grid" ]; then
    echo "a grid was written for: $*"
    failures=$((failures + 1))
    rm -f "$grid"
  fi
}

refused 1000 800 abc "$grid"
refused 12x 800 10 "$grid"
refused 1000 "" 10 "$grid"
refused 10 10 10 "$grid" 0 0 abc
refused 10 10 10 "$grid" 0 1e99 25
refused 10 10 101 "$grid"
refused 0 10 10 "$grid"
refused 10 10 10
refused 99999999999999999999 10 10 "$grid"

# The same numbers written properly make a grid: 48 + 4 * 6 bytes.
if ! "$make_grid" 3 2 10 "$grid" 100 200 10 || [ "$(wc -c < "$grid")" -ne 72 ]; then
  echo "a well-formed call did not make the 3 x 2 grid"
  failures=$((failures + 1))
fi
# A file it cannot create or write: status 1 and the system's reason.
cannot() {
  expected=$1
  shift
  "$make_grid" "$@" >"$dir/said" 2>&1
  status=$?
  if [ "$status" -ne 1 ] || ! grep -qF "$expected" "$dir/said"; then
    echo "status $status and \"$(cat "$dir/said")\", not 1 and \"$expected\", for: $*"
    failures=$((failures + 1))
  fi
}
cannot "kovelmar_make_grid: cannot create $dir/nodir/p.bin: No such file or directory" \
  10 10 5 "$dir/nodir/p.bin"
if [ -e /dev/full ]; then
  cannot "kovelmar_make_grid: cannot write /dev/full: No space left on device" \
    300 300 5 /dev/full
fi
[ "$failures" -eq 0 ]
