#!/bin/sh
# Checks the layout's rules on the program's sources: dependencies run one
# way (app -> conversion -> xyz -> grid -> system, xyz -> decimal,
# conversion -> pipeline, and every folder but pipeline -> portable), so
# no file includes one from a folder above its own; decimal/ uses the
# portability headers alone, never the operating-system layer, and xyz/
# the grid's header, never its reader; the branches for an operating
# system are in that layer (system/) and the entry (app/main.cpp) alone,
# and those for a compiler or a processor (and the compiler's own integer
# types and builtins) in portable/, system/ and the entry; the reference
# build's printf writers are chosen in conversion/line_writers.h alone, so
# that no line structure branches on that build. Prints every breach and
# fails if there is one.
#
#   tests/layering.sh [SOURCE_DIR]
cd "${1:-$(dirname "$0")/..}" || exit 2
allowed() {
  case $1 in
    portable) echo "portable" ;;
    system) echo "system portable" ;;
    decimal) echo "decimal portable" ;;
    pipeline) echo "pipeline" ;;
    grid) echo "grid system portable" ;;
    xyz) echo "xyz grid decimal system portable" ;;
    conversion) echo "conversion xyz grid decimal pipeline system portable" ;;
    app) echo "app conversion xyz grid decimal pipeline system portable" ;;
  esac
}
breaches=0
for folder in portable system decimal pipeline grid xyz conversion app; do
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -e "$file" ] || continue
    for included in $(sed -n 's/^#include "\([a-z_]*\)\/.*"$/\1/p' "$file"); do
      case " $(allowed "$folder") " in
        *" $included "*) ;;
        *) echo "$file includes from $included/, which $folder/ may not use"; breaches=1 ;;
      esac
    done
    if [ "$folder" = xyz ] && grep -n '^#include "grid/grid_reader.h"' "$file"; then
      echo "$file: xyz/ needs the grid's header (grid/grid_header.h), not its reader"
      breaches=1
    fi
    if [ "$file" != conversion/line_writers.h ] && grep -n '^#.*KOVELMAR_PRINTF_FORMATTER' "$file"; then
      echo "$file: the reference build's writers are chosen in conversion/line_writers.h alone"
      breaches=1
    fi
    if [ "$folder" != system ] && [ "$file" != app/main.cpp ] &&
      grep -nE '^#.*(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|__MINGW)' "$file"; then
      echo "$file: an operating system's branch outside system/ and the entry"
      breaches=1
    fi
    if [ "$folder" != system ] && [ "$folder" != portable ] && [ "$file" != app/main.cpp ] &&
      grep -nE '^#.*(_MSC_VER|__GNUC__|__clang__|__BYTE_ORDER__|__SIZEOF_INT128__|KOVELMAR_INT128|KOVELMAR_BIT_BUILTINS)|__int128|__builtin_' \
        "$file"; then
      echo "$file: a compiler's or processor's branch outside portable/, system/ and the entry"
      breaches=1
    fi
  done
done
[ "$breaches" -eq 0 ] &&
  echo "layering: every include runs down, every platform branch is in system/ or portable/," \
    "the printf writers are chosen in one place"
exit "$breaches"
