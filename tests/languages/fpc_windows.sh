#!/bin/sh
# Free Pascal for Windows, built from Debian's fpc-source, since Debian
# packages Free Pascal's Linux units only. For x64: the x86_64-win64 units,
# compiled by Debian's ppcx64. For x86: a cross compiler to i386 (ppc386,
# from the compiler's sources) and its i386-win32 units. Programs for
# Windows link with Free Pascal's internal linker: no binutils for Windows
# are needed. The result is kept in CACHE_DIR, so a second run is
# immediate; the first takes some 10 s.
# Prints the command that compiles a unit or program for that target.
# Usage: fpc_windows.sh CACHE_DIR ARCH   (ARCH: x86 or x64)
set -eu
cache=$1
arch=$2
case $arch in
  x64) cpu=x86_64 os=win64 ;;
  x86) cpu=i386 os=win32 ;;
  *) echo "fpc_windows.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
target=$cpu-$os
version=$(fpc -iV)
sources=/usr/share/fpcsrc/$version
native=$(command -v ppcx64)
fpcmake=$(command -v "fpcmake-$version" || command -v fpcmake)
mkdir -p "$cache"
units=$cache/units/$target
compiler=$native
[ $arch = x64 ] || compiler=$cache/bin/ppc386

# One build at a time per cache: two tests may ask at once.
exec 9> "$cache/lock"
flock 9

build() {
  work=$cache/work-$target
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$sources/rtl" "$work/"
  # Debian's source package leaves out the generated Makefiles, which
  # fpcmake writes, and each processor's list of include files, which the
  # Makefiles read for dependencies only.
  "$fpcmake" -q -T$os -w "$work/rtl/Makefile.fpc" "$work/rtl/$os/Makefile.fpc"
  echo "CPUINCNAMES=" > "$work/rtl/$cpu/makefile.cpu"
  if [ $arch = x86 ]; then
    cp -r "$sources/compiler" "$work/"
    # The compiler's messages, which its build turns into an include file.
    cp -r "$(ls -d /usr/lib/*/fpc/"$version"/msg | head -1)" "$work/compiler/msg"
    "$fpcmake" -q -Tlinux -w "$work/compiler/Makefile.fpc"
    make -C "$work/compiler" compiler PPC_TARGET=i386 FPC="$native"
    mkdir -p "$cache/bin"
    install -m 755 "$work/compiler/ppc386" "$compiler"
  fi
  make -C "$work/rtl/$os" all FPC="$compiler" OS_TARGET=$os CPU_TARGET=$cpu
  rm -rf "$units"
  mkdir -p "$cache/units"
  cp -r "$work/rtl/units/$target" "$units"
  rm -rf "$work"
}

# The units of one Free Pascal version: another version builds its own.
ready=$cache/$target-$version.ready
if [ ! -f "$ready" ]; then
  build > "$cache/$target.log" 2>&1 || {
    tail -30 "$cache/$target.log" >&2
    echo "fpc_windows.sh: building Free Pascal for $target failed (log: $cache/$target.log)" >&2
    exit 1
  }
  touch "$ready"
fi
# -n: not the system's fpc.cfg, whose unit paths are Linux's.
echo "$compiler -n -T$os -Fu$units"
