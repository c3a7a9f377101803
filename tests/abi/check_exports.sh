#!/bin/sh
# The DLL's ABI as the PE headers state it:
# - the architecture, x86 or x64;
# - exactly the three exports, with their ordinals and undecorated names;
# - the export directory's name;
# - only Windows system DLLs imported;
# - the version resource's texts, those of api/version.h.
# Usage: check_exports.sh DLL ARCH
set -eu
ZELLIB_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELLIB_ROOT/tools/common.sh"
dll=$1
arch=$2
fail() { echo "FAIL: $*"; exit 1; }
case $arch in
  x64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 magic='020b' ;;
  x86) objdump=i686-w64-mingw32-objdump format=pei-i386 magic='010b' ;;
  *) fail "unknown architecture $arch" ;;
esac
dump=$($objdump -p "$dll")

echo "$dump" | grep -q "file format $format\$" || fail "not a $format image"
[ "$(pe_machine "$dll")" = "$arch" ] || fail "the COFF header's machine is not $arch"
echo "$dump" | grep -q "^Magic[[:space:]]*$magic" || fail "optional header magic is not $magic"

echo "$dump" | grep -q '^Name[[:space:]].* ZelLib\.dll$' || fail "export directory is not named ZelLib.dll"

exports=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep '^\s*\[ *[0-9]' |
          sed 's/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/')
expected="0 decrypt
1 encrypt
2 encryptKeys"
[ "$exports" = "$expected" ] || fail "exports are: $exports"
echo "$dump" | grep -q 'Ordinal Base[[:space:]]*1' || fail "ordinal base is not 1"

imports=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dllname in $imports; do
  case $dllname in
    kernel32.dll|msvcrt.dll|advapi32.dll|user32.dll|ntdll.dll) ;;
    *) fail "imports $dllname, which is not a Windows system DLL" ;;
  esac
done

# Faults are caught by the module's own exception frames around each call;
# nothing is registered with the system's vectored handlers, which an unload
# would leave pointing into unmapped code.
if echo "$dump" | grep -q 'AddVectoredExceptionHandler'; then
  fail "imports AddVectoredExceptionHandler"
fi

# No winpthreads inside (see cmake/module.cmake): it is the only part that
# would import DuplicateHandle, and it names its sources in its messages.
if echo "$dump" | grep -q 'DuplicateHandle' || strings "$dll" | grep -q 'winpthreads'; then
  fail "winpthreads is linked in"
fi

# Version resource: the file and product versions, language 0411, code page
# 04b0.
for version in "$(file_version)" "$(product_version)"; do
  [ -n "$version" ] || fail "api/version.h gives no version"
  strings -el "$dll" | grep -qxF "$version" || fail "version text $version missing"
done
strings -el "$dll" | grep -q '^041104B0$' || fail "string table 041104B0 missing"
echo "$format: exports decrypt @1, encrypt @2, encryptKeys @3; imports: $(echo $imports)"
echo "1 passed, 0 failed"
