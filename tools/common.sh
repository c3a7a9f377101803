# Shared by tools/build and tools/test: installs what is missing (Debian 12,
# as root) and sets up Wine for the project's own prefix.

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need.
# clang, lld and llvm build the second-compiler hosts and the Microsoft-ABI
# import library; openssl and xxd check the tool's output; clang's run-time
# and libmcrypt serve the fuzzer; dpkg-dev computes the Debian package's
# dependencies (dpkg-shlibdeps), and man-db checks its manual page.
packages="cmake make g++ googletest libssl-dev g++-mingw-w64-i686 wine wine32:i386
          clang lld llvm openssl xxd libclang-rt-14-dev libmcrypt-dev dpkg-dev man-db"

install_missing() {
  missing=""
  for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "== installing:$missing"
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages:$missing (run as root to install them)" >&2
    exit 1
  fi
  case " $(dpkg --print-foreign-architectures | tr '\n' ' ') " in
    *" i386 "*) ;;
    *) dpkg --add-architecture i386 ;;
  esac
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# The project's own Wine prefix, created once per run; a persistent
# wineserver makes each later Wine process start in well under a second.
start_wine() {
  export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}" WINEDEBUG=-all WINEARCH=win32
  mkdir -p "$WINEPREFIX"
  echo "== wine prefix $WINEPREFIX"
  # The server first, so that wineboot's services stay up with it; exit
  # code 2 means one is already running for this prefix.
  wineserver -p 2>/dev/null || [ $? -eq 2 ]
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
}

# configure_windows DIR [cmake options]: the cross build in build/DIR.
configure_windows() {
  dir="$root/build/$1"
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# zelcrypt for Linux: a native release build without sanitizers in
# build/package, and its Debian package; sets $deb to the package's path.
build_linux_package() {
  dir="$root/build/package"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZELLIB_SANITIZE=OFF \
    -DZELLIB_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  rm -rf "$dir/deb"
  (cd "$dir" && cpack -G DEB -B "$dir/deb" >/dev/null)
  rm -rf "$dir/deb/_CPack_Packages"
  deb=$(ls "$dir"/deb/zelcrypt_*_amd64.deb)
}

# The fuzzing build: clang, libFuzzer, ASan and UBSan.
configure_fuzz() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELLIB_FUZZ=ON -DZELLIB_TESTS=OFF "$@" >/dev/null
}
