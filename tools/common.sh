# Shared by the commands in tools/ and by the tests' scripts, sourced. It
# installs what is missing (Debian 12, as root), configures the builds and
# sets up Wine in the project's own prefixes. It also says once the facts
# that scripts read: the product version and the architecture of an image.
#
# root is the checkout. A script outside tools/ sets ZELLIB_ROOT to it
# before sourcing this file, since $0 is then that script. Sourced by hand,
# in an interactive shell, the checkout is the current folder or its
# parent (from tools/): $0 then names the shell, not a file here.
if [ -n "${ZELLIB_ROOT:-}" ]; then
  root=$ZELLIB_ROOT
elif [ -f "$(dirname "$0")/common.sh" ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
elif [ -f tools/common.sh ]; then
  root=$(pwd)
else
  echo "tools/common.sh: set ZELLIB_ROOT to the checkout" >&2
  return 1 2>/dev/null || exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)

# version_text NAME: ZELLIB_<NAME>_VERSION_TEXT of api/version.h, the header
# that the version resource and CMake read too.
version_text() {
  sed -n "s/^#define ZELLIB_$1_VERSION_TEXT \"\(.*\)\"\$/\1/p" "$root/api/version.h"
}

# The product version (1.2.7.1): the release's and the packages' names and
# metadata.
product_version() { version_text PRODUCT; }

# The version resource's file version (1.2.7.0).
file_version() { version_text FILE; }

# pe_signature_offset FILE: where a Windows image's "PE\0\0" signature lies,
# as the DOS header's e_lfanew gives it. Fails for any other file.
pe_signature_offset() {
  [ -f "$1" ] || return 1
  _pe_at=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$_pe_at" ] || return 1
  [ "$(od -An -tx1 -j"$_pe_at" -N4 "$1" 2>/dev/null | tr -d ' ')" = 50450000 ] || return 1
  echo "$_pe_at"
}

# pe_machine FILE: x86 or x64, from the COFF header's machine field (014c or
# 8664). Fails for any other file or machine.
pe_machine() {
  _pe_at=$(pe_signature_offset "$1") || return 1
  case $(od -An -tx2 -j$((_pe_at + 4)) -N2 "$1" | tr -d ' ') in
    014c) echo x86 ;;
    8664) echo x64 ;;
    *) return 1 ;;
  esac
}

# pe_time_stamp FILE: the COFF header's TimeDateStamp, in seconds.
pe_time_stamp() {
  _pe_at=$(pe_signature_offset "$1") || return 1
  od -An -tu4 -j$((_pe_at + 8)) -N4 "$1" | tr -d ' '
}

# Every time stamp a build writes is the commit's time, so that the same
# commit gives the same bytes. Those are the PE headers and export
# directories, the archives' entries and the Debian package's members.
# SOURCE_DATE_EPOCH, which the linker, dpkg-deb and tools/release-zip
# honour, is taken from the commit unless the caller set it. None of them
# reads the time zone: the zip entries' DOS times are written in UTC.
# safe.directory lets a checkout owned by another user be read all the
# same.
use_commit_time() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -c safe.directory="$root" -C "$root" log -1 --format=%ct 2>/dev/null) || {
      echo "not a git checkout: set SOURCE_DATE_EPOCH (seconds since 1970) for the build's time stamps" >&2
      exit 1
    }
  fi
  case $SOURCE_DATE_EPOCH in
    '' | *[!0-9]*) echo "SOURCE_DATE_EPOCH='$SOURCE_DATE_EPOCH' is not a number of seconds" >&2; exit 1 ;;
  esac
  export SOURCE_DATE_EPOCH
}

# Debian packages the build and the tests need. First those of the native
# build and its tests:
# - mono-mcs, python3 and fp-compiler check the C#, Python and Delphi
#   examples of docs/languages.md. Free Pascal's sources and fpcmake build
#   its Windows units for the Delphi example and the hosts of ZelLib.pas
#   (tests/languages/fpc_windows.sh); Debian packages none;
# - openssl and xxd check the tool's output;
# - strace shows that zelcrypt flushes the folder after replacing a file,
#   and stops it between the read and the move for the changes made during
#   a run (tests/tool/conventions.sh);
# - git gives the commit's time for the time stamps.
native_packages="cmake make g++ googletest libssl-dev mono-mcs python3 fp-compiler openssl xxd
                 strace git fpc-source-3.2.2 fp-utils-3.2.2"
# Then the rest:
# - the two mingw-w64 cross compilers build the 32-bit and the x86-64 DLL;
#   wine32 and wine64 run them;
# - python3 also packs the release archives (tools/release-zip);
# - clang, lld and llvm build the second-compiler hosts and the
#   Microsoft-ABI import library;
# - clang's run-time and libmcrypt serve the fuzzer;
# - dpkg-dev computes the Debian packages' dependencies (dpkg-shlibdeps),
#   and man-db checks zelcrypt's manual page;
# - lintian checks the Debian packages. pkg-config and libcrypt-dev build
#   the consumer that also calls libcrypt;
# - the Python package is built offline with Debian's build, setuptools
#   and wheel. It is tested in a virtual environment with pytest against
#   cryptography's AES, mypy for its type hints, and Dask for the example.
packages="$native_packages g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64
          clang lld llvm libclang-rt-14-dev libmcrypt-dev dpkg-dev man-db
          lintian pkg-config libcrypt-dev python3-build python3-setuptools python3-wheel
          python3-venv python3-pytest python3-cryptography python3-mypy python3-dask
          python3-distributed"
# unzip reads the release archives and the NuGet package in the tests.
packages="$packages unzip"

# install_missing [PACKAGES]: installs those of the list that are missing,
# all of $packages by default.
install_missing() {
  missing=""
  for p in ${1:-$packages}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "== installing:$missing"
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages:$missing (run as root to install them)" >&2
    exit 1
  fi
  case "$missing " in
    *":i386 "*)
      case " $(dpkg --print-foreign-architectures | tr '\n' ' ') " in
        *" i386 "*) ;;
        *) dpkg --add-architecture i386 ;;
      esac ;;
  esac
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# The project's own Wine prefixes, one per architecture: build/wineprefix
# for 32-bit programs, build/wineprefix64 for x86-64 ones. Each is created
# once, with its architecture named: with wine64 installed, a prefix
# created without WINEARCH is a 64-bit one. tools/wine-run picks the prefix
# from the program. A persistent wineserver per prefix makes each later
# Wine process start in well under a second.
wine_prefix() {
  case $1 in
    x86) echo "${ZELLIB_WINEPREFIX_WIN32:-$root/build/wineprefix}" ;;
    x64) echo "${ZELLIB_WINEPREFIX_WIN64:-$root/build/wineprefix64}" ;;
  esac
}

# start_wine [ARCH...]: the prefixes of the architectures named (both when
# none is), booted side by side. The caller stops their servers at its exit
# (trap stop_wine EXIT).
start_wine() {
  export WINEDEBUG=-all
  arches=${*:-x86 x64}
  pids=""
  for arch in $arches; do
    (
      export WINEPREFIX="$(wine_prefix "$arch")"
      if [ "$arch" = x64 ]; then export WINEARCH=win64; else export WINEARCH=win32; fi
      mkdir -p "$WINEPREFIX"
      echo "== wine prefix $WINEPREFIX ($WINEARCH)"
      # The server first, so that wineboot's services stay up with it; exit
      # code 2 means one is already running for this prefix.
      wineserver -p 2>/dev/null || [ $? -eq 2 ]
      wineboot -i >/dev/null 2>&1 || { echo "wineboot failed for $WINEPREFIX" >&2; exit 1; }
    ) &
    pids="$pids $!"
  done
  failed=0
  for pid in $pids; do wait "$pid" || failed=1; done
  [ $failed -eq 0 ] || exit 1
}

stop_wine() {
  for arch in x86 x64; do
    WINEPREFIX="$(wine_prefix $arch)" wineserver -k 2>/dev/null || true
  done
}

# configure_windows ARCH DIR [cmake options]: the cross build for x86 or
# x64 in build/DIR.
configure_windows() {
  case $1 in
    x86) toolchain="$root/cmake/mingw-i686.cmake" ;;
    x64) toolchain="$root/cmake/mingw-x86_64.cmake" ;;
    *) echo "configure_windows: unknown architecture $1" >&2; exit 1 ;;
  esac
  dir="$root/build/$2"
  shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" \
    >/dev/null
}

# The build folder under build/ of the Windows tests of ARCH.
windows_build_dir() {
  case $1 in
    x86) echo windows ;;
    x64) echo windows64 ;;
  esac
}

# The Linux packages: a native release build without sanitizers in
# build/package, and its Debian packages (zelcrypt, libzellib1,
# libzellib-dev) in build/package/deb; sets $deb to zelcrypt's path.
build_linux_package() {
  use_commit_time
  dir="$root/build/package"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZELLIB_SANITIZE=OFF \
    -DZELLIB_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  cmake --build "$dir" --target zelcrypt_deb libzellib1_deb libzellib-dev_deb
  deb=$(ls "$dir"/deb/zelcrypt_*_amd64.deb)
}

# The fuzzing build: clang, libFuzzer, ASan and UBSan.
configure_fuzz() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELLIB_FUZZ=ON -DZELLIB_TESTS=OFF "$@" >/dev/null
}

# stage_selftest_kit BUILD_DIR PRODUCT_DLL DEST: the self-test kit in DEST,
# from the test build in build/BUILD_DIR. It holds the product's ZelLib.dll,
# the runner and its case list, every program the list names, and the test
# build of the module alone in tests/, with the READMEs. tools/package
# gives it the release's own DLL; the fast loop, its build's.
stage_selftest_kit() {
  kit_bin="$root/build/$1/bin"
  rm -rf "$3"
  mkdir -p "$3/tests"
  # Modes set, not copied: a checkout made under another umask has others.
  install -m 755 "$2" "$3/ZelLib.dll"
  install -m 755 "$kit_bin/zelselftest.exe" "$3/"
  install -m 644 "$kit_bin/selftest-cases.txt" "$3/"
  for program in $(awk -F '\t' '!/^#/ && NF >= 5 { print $5 }' "$kit_bin/selftest-cases.txt" |
    LC_ALL=C sort -u); do
    install -m 755 "$kit_bin/$program" "$3/"
  done
  install -m 755 "$kit_bin/ZelLibTest.dll" "$3/tests/"
  install -m 644 "$root/tests/kit/README.txt" "$3/README.txt"
  install -m 644 "$root/tests/kit/tests_README.txt" "$3/tests/README.txt"
}
