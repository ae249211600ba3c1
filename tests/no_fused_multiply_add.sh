#!/usr/bin/env bash
# Fails when the program's own code holds a fused multiply-add instruction
# (AArch64: fmadd, fmsub, fnmadd, fnmsub and their vector forms): the digits
# depend on every product being rounded before the sum. The C library
# linked into a static program may use them; only the functions of the
# program itself (kovelmar::, main) are looked at.
#
#   tests/no_fused_multiply_add.sh PROGRAM [OBJDUMP]
set -euo pipefail
program=$1
objdump=${2:-objdump}
"$objdump" -d -C --no-show-raw-insn "$program" | awk '
  /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name);
                        own = (name ~ /kovelmar::/ || name == "main"); next }
  own && $2 ~ /^(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)$/ { print name ": " $0; found = 1 }
  END { exit found }' || {
  echo "fused multiply-add instructions in $program (above): the build contracts" >&2
  exit 1
}
echo "no fused multiply-add in the program's own code: $program"
