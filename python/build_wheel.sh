#!/bin/sh
# Builds the wheel of the Python package zellib, offline, with Debian's
# python3-build, python3-setuptools and python3-wheel (no isolated
# environment, which would download setuptools): zellib-<version>-py3-none-any.whl,
# one wheel for both systems. It carries both Windows DLLs (zellib/win32 and
# zellib/win64) and loads the system's libzellib.so.1 on Linux.
#
# The package is staged first: the sources of python/, the version, the
# error codes as ZelLib.h defines them (zellib/_codes.py), and the DLLs.
# The wheel's bytes depend only on those files: its entries are in sorted
# order with SOURCE_DATE_EPOCH as their time (wheel honours it), and their
# modes are those of umask 022.
# Usage: build_wheel.sh VERSION WIN32_DLL WIN64_DLL OUT_DIR STAGE_DIR
set -eu
version=$1
win32_dll=$2
win64_dll=$3
out=$4
stage=$5
src=$(cd "$(dirname "$0")/.." && pwd)
: "${SOURCE_DATE_EPOCH:?must be set: the time stamp of every entry}"
umask 022

rm -rf "$stage"
mkdir -p "$stage/zellib/win32" "$stage/zellib/win64" "$out"
install -m 644 "$src/python/pyproject.toml" "$src/python/README.md" "$stage/"
install -m 644 "$src/python/zellib/"*.py "$src/python/zellib/py.typed" "$stage/zellib/"
install -m 644 "$win32_dll" "$stage/zellib/win32/ZelLib.dll"
install -m 644 "$win64_dll" "$stage/zellib/win64/ZelLib.dll"
printf '"""The version of the package: ZelLib'"'"'s product version."""\n\n__version__ = "%s"\n' \
  "$version" > "$stage/zellib/_version.py"

# The codes, from the header's "#define ERR_NAME 0x...u" lines.
codes=$(sed -n 's/^#define \(ERR_[A-Z_]*\) \(0x[0-9a-f]*\)u.*/\1 \2/p' "$src/api/ZelLib.h")
[ "$(echo "$codes" | wc -l)" -eq 11 ] || { echo "expected 11 codes in ZelLib.h: $codes" >&2; exit 1; }
{
  echo '"""The codes ZelLib'"'"'s calls leave for the thread, as ZelLib.h defines them."""'
  echo
  echo "$codes" | while read -r name value; do echo "$name = $value"; done
  echo
  echo "CODE_NAMES = {"
  echo "$codes" | while read -r name value; do echo "    $name: \"$name\","; done
  echo "}"
  echo
  echo "__all__ = ["
  echo "$codes" | while read -r name value; do echo "    \"$name\","; done
  echo "]"
} > "$stage/zellib/_codes.py"

/usr/bin/python3 -m build --no-isolation --wheel --outdir "$out" "$stage" > "$stage.log" 2>&1 ||
  { cat "$stage.log"; exit 1; }
ls "$out/zellib-$version-py3-none-any.whl" > /dev/null
