#!/bin/sh
# The Python package as a user installs it: a fresh virtual environment
# made with --system-site-packages (so that Debian's pytest, cryptography,
# mypy and Dask are seen), the wheel from out/ installed with pip
# --no-index, and libzellib.so.1 from the libzellib1 package in out/,
# unpacked, on the library path. Then pytest runs the tests beside this
# script, the Dask example's among them.
# Usage: run_tests.sh RELEASE_DIR SOURCE_DIR
set -eu
release=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
. "$src/tests/tool/checks.sh"  # $work, removed at the end, and product_version
version=$(product_version)

dpkg -x "$release/libzellib1_${version}_amd64.deb" "$work/root"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index "$release/zellib-$version-py3-none-any.whl"
export LD_LIBRARY_PATH="$work/root/usr/lib/x86_64-linux-gnu"
export ZELLIB_SOURCE_DIR="$src" ZELLIB_RELEASE_DIR="$release"
cd "$work"
"$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$src/tests/python"
