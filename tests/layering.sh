#!/bin/sh
# Checks the layout's two rules on the program's sources: dependencies run
# one way (app -> conversion -> xyz -> grid, decimal -> system, and
# conversion -> pipeline), so no file includes one from a folder above its
# own; and the branches for a platform or a compiler (and the compiler's
# own integer types and builtins) are in the platform layer (system/) and
# the entry (app/main.cpp) alone. Prints every breach and fails if there
# is one.
#
#   tests/layering.sh [SOURCE_DIR]
cd "${1:-$(dirname "$0")/..}" || exit 2
allowed() {
  case $1 in
    system) echo "system" ;;
    decimal) echo "decimal system" ;;
    pipeline) echo "pipeline" ;;
    grid) echo "grid system" ;;
    xyz) echo "xyz grid decimal system" ;;
    conversion) echo "conversion xyz grid decimal pipeline system" ;;
    app) echo "app conversion xyz grid decimal pipeline system" ;;
  esac
}
breaches=0
for folder in system decimal pipeline grid xyz conversion app; do
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -e "$file" ] || continue
    for included in $(sed -n 's/^#include "\([a-z_]*\)\/.*"$/\1/p' "$file"); do
      case " $(allowed "$folder") " in
        *" $included "*) ;;
        *) echo "$file includes from $included/, which $folder/ may not use"; breaches=1 ;;
      esac
    done
    if [ "$folder" != system ] && [ "$file" != app/main.cpp ] &&
      grep -nE '^#.*(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|_MSC_VER|__GNUC__|__clang__|__MINGW|__BYTE_ORDER__|__SIZEOF_INT128__|KOVELMAR_INT128|KOVELMAR_BIT_BUILTINS)|__int128|__builtin_' \
        "$file"; then
      echo "$file: a platform or compiler branch outside system/ and the entry"
      breaches=1
    fi
  done
done
[ "$breaches" -eq 0 ] && echo "layering: every include runs down, every platform branch is in system/"
exit "$breaches"
