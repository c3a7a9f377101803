#!/bin/sh
# The declarations for other languages, taken from docs/languages.md as
# they stand. The C# blocks are compiled together with Mono's mcs, warnings
# as errors, and run under mono. No ZelLib.dll can load there, so the run
# must end in DllNotFoundException for ZelLib.dll: the program started, and
# its first call went to the declared library. The Python blocks are
# parsed: the package first, then the raw form by full path with writable
# buffers. They run against the release in tests/python/test_languages_doc.py.
# The Delphi unit of imports is compiled by Free Pascal in Delphi mode.
# Usage: language_declarations.sh DOCUMENT WORK_DIR
set -eu
document=$1
work=$2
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
[ "$blocks" -ge 2 ] || fail "expected the declarations and the folder choice, found $blocks C# blocks"
for i in $(seq 1 "$blocks"); do mv "$work/block$i" "$work/block$i.cs"; done
mcs -warnaserror+ -target:exe -main:ZelLibExample -out:"$work/zellib_example.exe" "$work"/block*.cs
if mono "$work/zellib_example.exe" > "$work/mono.log" 2>&1; then
  fail "the example ran without a ZelLib.dll"
fi
grep -q "DllNotFoundException: ZelLib.dll" "$work/mono.log" || { cat "$work/mono.log"; fail "not the declared library"; }
echo "compiled $blocks blocks; the run reached ZelLib.dll: $(grep -o 'DllNotFoundException: ZelLib.dll' "$work/mono.log" | head -1)"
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
unit=""
for i in $(seq 1 "$blocks"); do
  if head -1 "$work/pascal$i" | grep -q '^unit ZelLibImports;'; then unit="$work/pascal$i"; fi
done
[ -n "$unit" ] || fail "no unit ZelLibImports"
mkdir -p "$work/fpc"
cp "$unit" "$work/fpc/ZelLibImports.pas"
(cd "$work/fpc" && fpc -Mdelphi -Sew -vwn ZelLibImports.pas > fpc.log 2>&1) ||
  { cat "$work/fpc/fpc.log"; fail "the Delphi unit does not compile"; }
[ -f "$work/fpc/zellibimports.ppu" ] || [ -f "$work/fpc/ZelLibImports.ppu" ] || fail "no unit file"
echo "compiled unit ZelLibImports"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
