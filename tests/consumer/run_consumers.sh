#!/bin/sh
# Installs the build into a fresh folder, then builds hosts against it the
# way a host developer would, for the build's architecture (x86 or x64), and
# runs each under Wine:
#   1. a CMake project: find_package(ZelLib), load-time linking (mingw gcc);
#   2. clang + lld, resolving the calls by ordinal at run time;
#   3. the Microsoft ABI: clang-cl style object, lld-link, ZelLib.lib;
#   4. a MinGW C++ host with GCC's shared run-time DLLs loaded;
#   5. a CMake project of the other architecture: find_package refuses the
#      package, and its message names the archive that fits;
#   6. the host of 4 with a DLL built from these sources with the default
#      build type (debug information kept: the image names its long
#      sections through its string table);
#   7. a native Linux CMake project: find_package refuses the package, and
#      its message names the Linux package.
# Every host checks that it runs as a process of its architecture.
# Usage: run_consumers.sh BUILD_DIR SOURCE_DIR ARCH
set -eu
build=$1
src=$2
arch=$3
work=$build/consumers
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/pkg" >/dev/null
run() { (cd "$1" && timeout 60 "$src/tools/wine-run" "$2"); }
passed=0

version=$(sed -n 's/.*PRODUCT_VERSION_TEXT "\([0-9.]*\)".*/\1/p' "$src/api/version.h")
case $arch in
  x64)
    triple=x86_64-w64-mingw32 toolchain=mingw-x86_64.cmake other_toolchain=mingw-i686.cmake
    msvc_target=x86_64-pc-windows-msvc machine=i386:x86-64 gcc_runtime=libgcc_s_seh-1.dll
    kernel32_exports="ExitProcess GetLastError" bits=64 other_bits=32 ;;
  x86)
    triple=i686-w64-mingw32 toolchain=mingw-i686.cmake other_toolchain=mingw-x86_64.cmake
    msvc_target=i686-pc-windows-msvc machine=i386 gcc_runtime=libgcc_s_dw2-1.dll
    kernel32_exports="ExitProcess@4 GetLastError@0" bits=32 other_bits=64 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac

echo "-- 1. CMake consumer (find_package, import library), $arch"
cmake -S "$src/tests/consumer" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$toolchain" \
  -DCMAKE_PREFIX_PATH="$work/pkg" >/dev/null
cmake --build "$work/cmake" >/dev/null
cp "$work/pkg/bin/ZelLib.dll" "$work/cmake/"
run "$work/cmake" consumer.exe
passed=$((passed + 1))

echo "-- 2. clang host, calls by ordinal (--target=$triple)"
mkdir -p "$work/clang"
libgcc_dir=$(dirname "$($triple-gcc-posix -print-libgcc-file-name)")
clang --target=$triple -fuse-ld=lld -L"$libgcc_dir" -Wall -Wextra -Werror \
  -I"$work/pkg/include" -I"$src/tests/consumer" "$src/tests/consumer/ordinal_host.c" \
  -o "$work/clang/ordinal_host.exe"
cp "$work/pkg/bin/ZelLib.dll" "$work/clang/"
run "$work/clang" ordinal_host.exe
passed=$((passed + 1))

echo "-- 3. Microsoft ABI host, lld-link and ZelLib.lib (--target=$msvc_target)"
mkdir -p "$work/msvc"
{ printf 'LIBRARY kernel32.dll\nEXPORTS\n'; for name in $kernel32_exports; do echo "$name"; done; } \
  > "$work/msvc/kernel32.def"
llvm-dlltool -m $machine -k -d "$work/msvc/kernel32.def" -l "$work/msvc/kernel32.lib"
clang --target=$msvc_target -O0 -Wall -Wextra -Werror -I"$work/pkg/include" \
  -I"$src/tests/consumer" -c "$src/tests/consumer/msvc_host.c" -o "$work/msvc/msvc_host.obj"
lld-link /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/msvc/msvc_host.exe" \
  "$work/msvc/msvc_host.obj" "$work/pkg/lib/ZelLib.lib" "$work/msvc/kernel32.lib"
cp "$work/pkg/bin/ZelLib.dll" "$work/msvc/"
run "$work/msvc" msvc_host.exe && echo "msvc host: 0 failed checks"
passed=$((passed + 1))

echo "-- 4. MinGW host with GCC's shared run-time ($gcc_runtime)"
mkdir -p "$work/shared"
$triple-g++-win32 -O2 -Wall -Wextra -Werror -shared-libgcc -I"$work/pkg/include" \
  -I"$src/tests/consumer" "$src/tests/consumer/shared_runtime_host.cpp" \
  -o "$work/shared/shared_runtime_host.exe"
runtime=$(dirname "$($triple-g++-win32 -print-libgcc-file-name)")
cp "$runtime/$gcc_runtime" "$runtime/libstdc++-6.dll" "$work/pkg/bin/ZelLib.dll" "$work/shared/"
run "$work/shared" shared_runtime_host.exe
passed=$((passed + 1))

# refused NAME EXPECTED [CMAKE_ARGS...]: find_package must refuse the package
# in the consumer's project configured with CMAKE_ARGS, and its message must
# say EXPECTED (which package fits).
refused() {
  name=$1
  expected=$2
  shift 2
  if cmake -S "$src/tests/consumer" -B "$work/$name" "$@" -DCMAKE_PREFIX_PATH="$work/pkg" \
       > "$work/$name.log" 2>&1; then
    echo "FAIL: find_package accepted the $bits-bit package ($name)"
    exit 1
  fi
  # CMake wraps long lines of its message: compare with the line breaks gone.
  if ! tr -s ' \n' ' ' < "$work/$name.log" | grep -qF "$expected"; then
    echo "FAIL: find_package's message does not say which package fits:"
    cat "$work/$name.log"
    exit 1
  fi
  grep -A3 "considered but not accepted" "$work/$name.log" | sed 's/^/   /'
  passed=$((passed + 1))
}

echo "-- 5. a $other_bits-bit CMake consumer is refused the $bits-bit package"
refused other "the $bits-bit build (win$bits): this project builds $other_bits-bit code and cannot link it; use ZelLib-$version-win$other_bits instead" \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$other_toolchain"

echo "-- 6. the host of 4 with a ZelLib.dll built with the default build type"
cmake -S "$src" -B "$work/default-build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$toolchain" \
  -DZELLIB_TESTS=OFF >/dev/null
cmake --build "$work/default-build" --target ZelLib -j 4 >/dev/null
$triple-objdump -h "$work/default-build/bin/ZelLib.dll" | grep -q '\.debug_info' || {
  echo "FAIL: the default build kept no debug information: nothing of this case is tried"
  exit 1
}
mkdir -p "$work/shared-default"
cp "$work/shared/shared_runtime_host.exe" "$runtime/$gcc_runtime" "$runtime/libstdc++-6.dll" \
  "$work/default-build/bin/ZelLib.dll" "$work/shared-default/"
run "$work/shared-default" shared_runtime_host.exe
passed=$((passed + 1))

echo "-- 7. a Linux CMake consumer is refused the $bits-bit package"
refused linux "the $bits-bit build (win$bits): this project builds for Linux and cannot link it; install libzellib-dev, ZelLib's package for Linux, instead"

echo "$passed passed, 0 failed"
