#!/bin/sh
# Installs the build into a fresh folder, then builds three hosts against it
# the way a host developer would and runs each under Wine:
#   1. a CMake project: find_package(ZelLib), load-time linking (mingw gcc);
#   2. clang + lld, resolving the calls by ordinal at run time;
#   3. the Microsoft ABI: clang-cl style object, lld-link, ZelLib.lib;
#   4. a MinGW C++ host with GCC's shared run-time DLLs loaded.
# Usage: run_consumers.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
work=$build/consumers
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/pkg" >/dev/null
run() { (cd "$1" && timeout 60 "$src/tools/wine-run" "$2"); }
passed=0

echo "-- 1. CMake consumer (find_package, import library)"
cmake -S "$src/tests/consumer" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
  -DCMAKE_PREFIX_PATH="$work/pkg" >/dev/null
cmake --build "$work/cmake" >/dev/null
cp "$work/pkg/bin/ZelLib.dll" "$work/cmake/"
run "$work/cmake" consumer.exe
passed=$((passed + 1))

echo "-- 2. clang host, calls by ordinal"
mkdir -p "$work/clang"
libgcc_dir=$(dirname "$(i686-w64-mingw32-gcc-posix -print-libgcc-file-name)")
clang --target=i686-w64-mingw32 -fuse-ld=lld -L"$libgcc_dir" -Wall -Wextra -Werror \
  -I"$work/pkg/include" -I"$src/tests/consumer" "$src/tests/consumer/ordinal_host.c" \
  -o "$work/clang/ordinal_host.exe"
cp "$work/pkg/bin/ZelLib.dll" "$work/clang/"
run "$work/clang" ordinal_host.exe
passed=$((passed + 1))

echo "-- 3. Microsoft ABI host, lld-link and ZelLib.lib"
mkdir -p "$work/msvc"
printf 'LIBRARY kernel32.dll\nEXPORTS\nExitProcess@4\nGetLastError@0\n' > "$work/msvc/kernel32.def"
llvm-dlltool -m i386 -k -d "$work/msvc/kernel32.def" -l "$work/msvc/kernel32.lib"
clang --target=i686-pc-windows-msvc -O0 -Wall -Wextra -Werror -I"$work/pkg/include" \
  -I"$src/tests/consumer" -c "$src/tests/consumer/msvc_host.c" -o "$work/msvc/msvc_host.obj"
lld-link /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/msvc/msvc_host.exe" \
  "$work/msvc/msvc_host.obj" "$work/pkg/lib/ZelLib.lib" "$work/msvc/kernel32.lib"
cp "$work/pkg/bin/ZelLib.dll" "$work/msvc/"
run "$work/msvc" msvc_host.exe && echo "msvc host: 0 failed checks"
passed=$((passed + 1))

echo "-- 4. MinGW host with GCC's shared run-time"
mkdir -p "$work/shared"
i686-w64-mingw32-g++-win32 -O2 -Wall -Wextra -Werror -shared-libgcc -I"$work/pkg/include" \
  "$src/tests/consumer/shared_runtime_host.cpp" -o "$work/shared/shared_runtime_host.exe"
runtime=$(dirname "$(i686-w64-mingw32-g++-win32 -print-libgcc-file-name)")
cp "$runtime/libgcc_s_dw2-1.dll" "$runtime/libstdc++-6.dll" "$work/pkg/bin/ZelLib.dll" "$work/shared/"
run "$work/shared" shared_runtime_host.exe
passed=$((passed + 1))

echo "$passed passed, 0 failed"
