#!/bin/sh
# ZelLib.pas as a Delphi user meets it: taken from the installed package's
# include/, compiled by Free Pascal for the build's Windows architecture
# with warnings as errors, and used by a host program (pascal/pascal_host.pas)
# in Delphi mode. The host runs under Wine beside the package's ZelLib.dll
# and checks itself; each AES buffer it prints is decrypted again by
# openssl enc -nopad.
# Usage: pascal_host.sh BUILD_DIR SOURCE_DIR ARCH   (ARCH: x86 or x64)
set -eu
build=$1
src=$2
arch=$3
work=$build/pascal_host
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/pkg" >/dev/null
compile=$(sh "$src/tests/languages/fpc_windows.sh" "$build/fpc-windows" "$arch")
cp "$work/pkg/include/ZelLib.pas" "$work/pkg/bin/ZelLib.dll" "$src/tests/languages/pascal/pascal_host.pas" \
  "$work/"
cd "$work"

echo "-- ZelLib.pas and the host, compiled for $arch: $compile"
$compile -Sew -vwn ZelLib.pas > fpc.log 2>&1 || { cat fpc.log; fail "the unit does not compile"; }
$compile -Mdelphi -Sew -vwn pascal_host.pas >> fpc.log 2>&1 || { cat fpc.log; fail "the host does not compile"; }
# The PE header's machine: 014c for x86, 8664 for x86-64.
header=$(od -An -tu4 -j60 -N4 pascal_host.exe | tr -d ' ')
machine=$(od -An -tx2 -j$((header + 4)) -N2 pascal_host.exe | tr -d ' ')
expected=$([ "$arch" = x64 ] && echo 8664 || echo 014c)
[ "$machine" = "$expected" ] || fail "pascal_host.exe is for machine $machine, not $expected"

echo "-- the host under Wine"
status=0
timeout 60 "$src/tools/wine-run" pascal_host.exe > host.log 2>&1 || status=$?
tr -d '\r' < host.log > host.txt
grep -v '^aes ' host.txt || true
[ $status -eq 0 ] || fail "the host failed (exit code $status)"

echo "-- its AES buffers, decrypted by OpenSSL"
buffers=0
while read -r tag key iv plain cipher; do
  [ "$tag" = aes ] || continue
  bits=$((${#key} * 4))
  back=$(printf '%s' "$cipher" | xxd -r -p |
    openssl enc -d -aes-$bits-cbc -nopad -K "$key" -iv "$iv" | xxd -p | tr -d '\n')
  [ "$back" = "$plain" ] || fail "openssl enc -d -aes-$bits-cbc gives another plaintext for key $key"
  buffers=$((buffers + 1))
done < host.txt
# Three caller's keys and three fresh ones, one of each size.
[ $buffers -eq 6 ] || fail "$buffers AES buffers, expected 6"
echo "openssl decrypted the host's $buffers AES buffers"
