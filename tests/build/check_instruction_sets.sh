#!/bin/sh
# check_instruction_sets.sh OBJDUMP OBJECT...: every object of the module
# keeps to its own instruction sets, so that a processor without AVX or
# AVX-512 never meets an instruction it lacks. Only the VAES tiers' files
# may hold VEX- or EVEX-encoded instructions (cbc_vaes_zmm*: both;
# cbc_vaes_ymm: VEX only, never EVEX, since processors with VAES but without
# AVX-512 run it); the register wipe's file holds them per function (its
# *Avx512* form: both; its *Avx* form: VEX only; the rest neither). Every
# other object, the AES-NI tier's files among them, holds neither. An
# instruction is VEX (EVEX) when its first byte after legacy prefixes is C4
# or C5 (62), and objdump decodes it as such (in 32-bit code those bytes
# also begin LES, LDS and BOUND).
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
    vector_wipe_*) allowed=by-function ;;
    *) allowed=none ;;
  esac
  # One line per VEX or EVEX instruction: its encoding, what its function
  # may hold, then its function and mnemonic.
  found=$("$objdump" -d -C --no-addresses "$object" 2>/dev/null | awk -F'\t' -v allowed="$allowed" '
    /^<.*>:$/ {
      fn = $0
      may = allowed
      if (allowed == "by-function")
        may = fn ~ /Avx512/ ? "evex" : fn ~ /Avx/ ? "vex" : "none"
      next
    }
    NF >= 3 {
      n = split($2, b, " "); i = 1
      while (i <= n && b[i] ~ /^(26|2e|36|3e|64|65|66|67|f2|f3)$/) i++
      split($3, m, " "); op = m[1]
      if (op ~ /^(les|lds|bound)/) next
      if (b[i] == "62") print "evex " may " " fn " " $3
      else if (b[i] == "c4" || b[i] == "c5") print "vex " may " " fn " " $3
    }')
  checked=$((checked + 1))
  evex=$(printf '%s\n' "$found" | grep -c '^evex ' || true)
  vex=$(printf '%s\n' "$found" | grep -c '^vex ' || true)
  # Not allowed: any VEX or EVEX where none may be, EVEX where VEX only may.
  bad=$(printf '%s\n' "$found" | grep -E '^(vex|evex) none |^evex vex ' || true)
  printf '%-40s VEX %5d  EVEX %5d  (allowed: %s)\n' "$(basename "$object")" "$vex" "$evex" "$allowed"
  if [ -n "$bad" ]; then
    echo "  not allowed here:" >&2
    printf '%s\n' "$bad" | head -5 | sed 's/^/    /' >&2
    failed=1
  fi
done
# The check must have seen the tiers' code: a ymm object with no VAESDEC,
# or a wipe whose AVX-512 form has no EVEX, would mean the disassembly was
# not read.
for object in "$@"; do
  case $(basename "$object") in
    cbc_vaes_ymm*)
      "$objdump" -d "$object" | grep -q vaesdec || { echo "no VAESDEC in $object" >&2; failed=1; } ;;
    vector_wipe_*)
      "$objdump" -d "$object" | grep -q kxorw || { echo "no KXORW in $object" >&2; failed=1; } ;;
  esac
done
echo "$checked objects checked"
exit $failed
