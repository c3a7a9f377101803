#!/bin/sh
# The examples for other languages, taken from docs/languages.md as they
# stand:
# - the C# blocks are compiled together by Mono's mcs, warnings as errors,
#   against the managed wrapper. The package's example runs under mono
#   beside the recording stand-in for the native library, which the
#   wrapper finds and calls;
# - the Python blocks are parsed: the package first, then the raw form by
#   full path with writable buffers. They run against the release in
#   tests/python/test_languages_doc.py;
# - the Delphi program is compiled for Win64 by Free Pascal with ZelLib.pas,
#   as a user of the unit builds it.
# Usage: language_declarations.sh DOCUMENT WORK_DIR ASSEMBLY RECORDING_LIBRARY SOURCE_DIR
set -eu
document=$1
work=$2
assembly=$3
recording=$4
src=$5
rm -rf "$work"
mkdir -p "$work"
passed=0
fail() { echo "FAIL: $*"; exit 1; }

# extract LANGUAGE PREFIX: writes the document's blocks fenced as LANGUAGE to
# PREFIX1, PREFIX2, ...; prints how many.
extract() {
  awk -v lang="$1" -v prefix="$2" '
    $0 == "```" lang { inside = 1; n++; next }
    inside && $0 == "```" { inside = 0; next }
    inside { print > (prefix n) }
    END { print n + 0 }' "$document"
}

echo "-- C#"
blocks=$(extract csharp "$work/block")
[ "$blocks" -ge 2 ] || fail "expected the package's example and the raw declarations, found $blocks C# blocks"
for i in $(seq 1 "$blocks"); do mv "$work/block$i" "$work/block$i.cs"; done
mkdir -p "$work/run"
cp "$assembly" "$work/run/"
cp "$recording" "$work/run/libzellib.so"
mcs -warnaserror+ -target:exe -main:CipherExample -r:"$assembly" -out:"$work/run/example.exe" \
  "$work"/block*.cs
timeout 60 mono "$work/run/example.exe" > "$work/mono.log" 2>&1 || { cat "$work/mono.log"; fail "the example failed"; }
echo "compiled $blocks blocks; the package's example ran"
passed=$((passed + 1))

echo "-- Python"
blocks=$(extract python "$work/python")
[ "$blocks" -ge 1 ] || fail "no Python block"
for i in $(seq 1 "$blocks"); do
  python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read(), sys.argv[1])' "$work/python$i"
done
# The package first; the raw form loads the DLL by its full path, keeps the
# code (use_last_error) and passes writable buffers only (from_buffer).
grep -q '^import zellib$' "$work/python1" || fail "the first Python block does not use the package"
cat "$work"/python* > "$work/python.all"
grep -q 'ctypes.WinDLL(os.path.join(' "$work/python.all" || fail "no WinDLL by full path"
grep -q 'use_last_error=True' "$work/python.all" || fail "no WinDLL with use_last_error"
grep -q 'from_buffer(' "$work/python.all" || fail "the raw form does not enforce writable buffers"
echo "parsed $blocks block(s)"
passed=$((passed + 1))

echo "-- Delphi"
blocks=$(extract pascal "$work/pascal")
program=""
for i in $(seq 1 "$blocks"); do
  if head -1 "$work/pascal$i" | grep -q '^program '; then program="$work/pascal$i"; fi
done
[ -n "$program" ] || fail "no Delphi program"
mkdir -p "$work/fpc"
cp "$program" "$work/fpc/example.pas"
cp "$src/languages/pascal/ZelLib.pas" "$work/fpc/"
compile=$(sh "$src/tests/languages/fpc_windows.sh" "$work/../fpc-windows" x64)
(cd "$work/fpc" && $compile -Mdelphi -Sew -vwn example.pas > fpc.log 2>&1) ||
  { cat "$work/fpc/fpc.log"; fail "the Delphi example does not compile"; }
[ -f "$work/fpc/example.exe" ] || fail "no example.exe"
echo "compiled the Delphi example with ZelLib.pas for Win64"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
