#!/bin/sh
# check_instruction_sets.sh OBJDUMP OBJECT...: every object of the module
# keeps to its own instruction sets, so that a processor without AVX or
# AVX-512 never meets an instruction it lacks. Only the VAES tiers' files
# may hold VEX- or EVEX-encoded instructions (cbc_vaes_zmm*: both;
# cbc_vaes_ymm: VEX only, never EVEX, since processors with VAES but without
# AVX-512 run it); every other object, the XMM tier's AES-NI files among
# them, holds neither. An instruction is VEX (EVEX) when its first byte
# after legacy prefixes is C4 or C5 (62), and objdump decodes it as such
# (in 32-bit code those bytes also begin LES, LDS and BOUND).
set -eu
objdump=$1
shift
[ $# -gt 0 ] || { echo "no objects given" >&2; exit 2; }

failed=0
checked=0
for object in "$@"; do
  case $(basename "$object") in
    cbc_vaes_zmm*) allowed=evex ;;
    cbc_vaes_ymm*) allowed=vex ;;
    *) allowed=none ;;
  esac
  # One line per instruction: its bytes, then its mnemonic.
  found=$("$objdump" -d --no-addresses "$object" 2>/dev/null | awk -F'\t' '
    NF >= 3 {
      n = split($2, b, " "); i = 1
      while (i <= n && b[i] ~ /^(26|2e|36|3e|64|65|66|67|f2|f3)$/) i++
      split($3, m, " "); op = m[1]
      if (op ~ /^(les|lds|bound)/) next
      if (b[i] == "62") print "evex " $3
      else if (b[i] == "c4" || b[i] == "c5") print "vex " $3
    }')
  checked=$((checked + 1))
  evex=$(printf '%s\n' "$found" | grep -c '^evex ' || true)
  vex=$(printf '%s\n' "$found" | grep -c '^vex ' || true)
  case $allowed in
    none) bad=$((evex + vex)) ;;
    vex) bad=$evex ;;
    evex) bad=0 ;;
  esac
  printf '%-40s VEX %5d  EVEX %5d  (allowed: %s)\n' "$(basename "$object")" "$vex" "$evex" "$allowed"
  if [ "$bad" -ne 0 ]; then
    echo "  not allowed here:" >&2
    printf '%s\n' "$found" | { if [ "$allowed" = vex ]; then grep '^evex '; else cat; fi; } |
      head -5 | sed 's/^/    /' >&2
    failed=1
  fi
done
# The check must have seen the tiers' code: a ymm object with no VEX at all
# would mean the disassembly was not read.
for object in "$@"; do
  case $(basename "$object") in
    cbc_vaes_ymm*)
      "$objdump" -d "$object" | grep -q vaesdec || { echo "no VAESDEC in $object" >&2; failed=1; } ;;
  esac
done
echo "$checked objects checked"
exit $failed
