#!/bin/sh
# The managed wrapper ZelLib.Net.dll under mono, against the recording
# stand-in for the Linux library (dotnet/recording_library.c, staged as
# libzellib.so): first the assembly's identity and public members (mode
# "assembly" of dotnet/WrapperTests.cs) and the wrapper's boundary (mode
# "recording"), then where it finds the native library, each
# place staged in a folder of its own:
#   beside the assembly; in runtimes/linux-x64/native/ beside it; in the
#   package's runtimes/ with the assembly in lib/net45/; on the system's
#   search path as libzellib.so.1; past a file that does not load; and
#   nowhere, which is a DllNotFoundException.
# Usage: dotnet_wrapper.sh TESTS_EXE ASSEMBLY RECORDING_LIBRARY HEADER VERSION WORK_DIR
set -eu
tests=$1
assembly=$2
recording=$3
header=$4
version=$5
work=$6
rm -rf "$work"
mkdir -p "$work"
failed=0

# run NAME ASSEMBLY_DIR MODE [ARGS]: the tests in MODE with the wrapper
# loaded from ASSEMBLY_DIR (mono's MONO_PATH: the tests' own folder holds
# no copy), and $search_path as LD_LIBRARY_PATH.
search_path=""
run() {
  name=$1 dir=$2
  shift 2
  echo "-- $name"
  if ! LD_LIBRARY_PATH=$search_path MONO_PATH=$dir timeout 120 mono "$tests" "$@"; then
    echo "FAIL: $name"
    failed=$((failed + 1))
  fi
}

# stage FOLDER FILE...: FOLDER with ZelLib.Net.dll, and the recording library
# at each FILE below it.
stage() {
  folder=$work/$1
  shift
  mkdir -p "$folder"
  for file in "$@"; do
    mkdir -p "$(dirname "$folder/$file")"
    cp "$recording" "$folder/$file"
  done
}

stage beside libzellib.so
cp "$assembly" "$work/beside/"
run "the assembly" "$work/beside" assembly "$version"
run "the wrapper's boundary" "$work/beside" recording "$work/beside/libzellib.so" "$header"
run "beside the assembly" "$work/beside" finds "$work/beside/libzellib.so"

stage output runtimes/linux-x64/native/libzellib.so
cp "$assembly" "$work/output/"
run "in runtimes/linux-x64/native/ beside the assembly" "$work/output" \
  finds "$work/output/runtimes/linux-x64/native/libzellib.so"

stage package/zellib runtimes/linux-x64/native/libzellib.so
mkdir -p "$work/package/zellib/lib/net45"
cp "$assembly" "$work/package/zellib/lib/net45/"
run "in the package's runtimes/linux-x64/native/" "$work/package/zellib/lib/net45" \
  finds "$work/package/zellib/runtimes/linux-x64/native/libzellib.so"

# Beside the assembly first, even with another copy in runtimes/.
stage first libzellib.so runtimes/linux-x64/native/libzellib.so
cp "$assembly" "$work/first/"
run "beside the assembly before runtimes/" "$work/first" finds "$work/first/libzellib.so"

# A file that is no library of this system is passed over.
stage passed runtimes/linux-x64/native/libzellib.so
cp "$assembly" "$work/passed/"
echo "not a shared library" > "$work/passed/libzellib.so"
run "past a file that does not load" "$work/passed" \
  finds "$work/passed/runtimes/linux-x64/native/libzellib.so"

mkdir -p "$work/alone"
cp "$assembly" "$work/alone/"
if ldconfig -p | grep -q 'libzellib\.so\.1 '; then
  # This machine has the library installed: the system's search finds it.
  system=$(ldconfig -p | sed -n 's/^\s*libzellib\.so\.1 .*=> //p' | head -1)
  run "on the system's search path: the installed library" "$work/alone" finds "$(readlink -f "$system")"
else
  run "nowhere" "$work/alone" missing
fi
stage search libzellib.so.1
search_path=$work/search
run "on the system's search path" "$work/alone" finds "$work/search/libzellib.so.1"

[ $failed -eq 0 ] || { echo "$failed of the runs above failed"; exit 1; }
echo "all runs passed"
