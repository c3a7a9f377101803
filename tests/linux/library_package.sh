#!/bin/sh
# The Linux library's Debian packages as a user gets them, unpacked from
# out/: lintian --pedantic (info tags included) finds nothing in any of the
# three packages; each holds its files with their owners and modes; the
# library exports exactly its three calls under ZELLIB_1 and nothing of the
# C++ run-time, and needs only the C library; ZelLib.h compiles as strict
# C99 and as C++; a program built with pkg-config that also calls libcrypt's
# encrypt gets each library's own function, and so does one built with
# CMake's find_package(ZelLib), which a Windows project is refused.
# Usage: library_package.sh RELEASE_DIR SOURCE_DIR
set -u
release=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
. "$src/tests/tool/checks.sh"
version=$(product_version)
lib=$release/libzellib1_${version}_amd64.deb
dev=$release/libzellib-dev_${version}_amd64.deb
tool=$release/zelcrypt_${version}_amd64.deb
cd "$work"

# 1. lintian: not an error, a warning or even an informational tag.
lintian --pedantic --display-info --tag-display-limit 0 "$lib" "$dev" "$tool" > lintian.txt 2> lintian.err
rc=$?
[ $rc -eq 0 ] && [ ! -s lintian.txt ]
check $? "lintian --pedantic -I: exit $rc, $(cat lintian.txt lintian.err)"

# 2. Control fields and files.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$lib" Depends)" = "libc6 (>= 2.25)" ] && [ "$(field "$lib" Section)" = libs ] &&
  [ "$(field "$lib" Multi-Arch)" = same ] && [ "$(field "$lib" Version)" = "$version" ]
check $? "libzellib1: Depends $(field "$lib" Depends), Section $(field "$lib" Section)"
[ "$(field "$dev" Depends)" = "libzellib1 (= $version)" ] && [ "$(field "$dev" Section)" = libdevel ]
check $? "libzellib-dev: Depends $(field "$dev" Depends), Section $(field "$dev" Section)"
listing() { dpkg-deb -c "$1" | awk '{ print $1, $2, $6, $7, $8 }' | grep -v '/ *$' | sort; }
doc() { printf '%s\n' "-rw-r--r-- root/root ./usr/share/doc/$1/changelog.gz  " \
                      "-rw-r--r-- root/root ./usr/share/doc/$1/copyright  "; }
multiarch=./usr/lib/x86_64-linux-gnu
{ doc libzellib1
  echo "-rw-r--r-- root/root $multiarch/libzellib.so.$version  "
  echo "lrwxrwxrwx root/root $multiarch/libzellib.so.1 -> libzellib.so.$version"
} | sort > expected-lib.txt
listing "$lib" > lib.txt
cmp -s lib.txt expected-lib.txt; check $? "libzellib1 holds: $(cat lib.txt)"
{ doc libzellib-dev
  echo "-rw-r--r-- root/root ./usr/include/ZelLib.h  "
  echo "lrwxrwxrwx root/root $multiarch/libzellib.so -> libzellib.so.1"
  echo "-rw-r--r-- root/root $multiarch/pkgconfig/zellib.pc  "
  echo "-rw-r--r-- root/root $multiarch/cmake/ZelLib/ZelLibConfig.cmake  "
  echo "-rw-r--r-- root/root $multiarch/cmake/ZelLib/ZelLibConfigVersion.cmake  "
} | sort > expected-dev.txt
listing "$dev" > dev.txt
cmp -s dev.txt expected-dev.txt; check $? "libzellib-dev holds: $(cat dev.txt)"
dpkg-deb --ctrl-tarfile "$lib" | tar t | sort | tr '\n' ' ' > control.txt
[ "$(cat control.txt)" = "./ ./control ./md5sums ./shlibs ./symbols ./triggers " ]
check $? "libzellib1's control members: $(cat control.txt)"
dpkg-deb -x "$lib" root && dpkg-deb -x "$dev" root && dpkg-deb -e "$lib" control
cmp -s root/usr/include/ZelLib.h "$src/api/ZelLib.h"; check $? "the header is the project's"
zcat root/usr/share/doc/libzellib1/changelog.gz | head -n 1 | grep -qF "zellib ($version) "
check $? "the changelog's latest entry is this version: $(zcat root/usr/share/doc/libzellib1/changelog.gz | head -n 1)"
grep -qx "Copyright: 2026 the ZelLib developers" root/usr/share/doc/libzellib1/copyright
check $? "the copyright file has its notice"

# 3. The library: its name, its exports, what it needs.
so=root/usr/lib/x86_64-linux-gnu/libzellib.so.1
readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' > soname.txt
[ "$(cat soname.txt)" = libzellib.so.1 ]; check $? "SONAME $(cat soname.txt)"
nm -D --defined-only "$so" | awk '{ print $2, $3 }' > defined.txt
printf '%s\n' "A ZELLIB_1" "T zellib_decrypt@@ZELLIB_1" "T zellib_encryptKeys@@ZELLIB_1" \
  "T zellib_encrypt@@ZELLIB_1" | sort > expected-defined.txt
sort defined.txt | cmp -s - expected-defined.txt
check $? "exactly the three calls at ZELLIB_1 are defined: $(tr '\n' ' ' < defined.txt)"
nm -D --undefined-only "$so" | awk '{ print $2 }' > undefined.txt
! grep -E 'GLIBCXX|CXXABI|GCC_|^_Z|__cxa_(throw|begin|end|pure|guard)|__gxx' undefined.txt
check $? "no C++ run-time symbol among those it uses: $(tr '\n' ' ' < undefined.txt)"
readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ' > needed.txt
[ "$(cat needed.txt)" = "ld-linux-x86-64.so.2 libc.so.6 " ] || [ "$(cat needed.txt)" = "libc.so.6 " ]
check $? "it needs only the C library: $(cat needed.txt)"
! readelf -S "$so" | grep -q '\.comment'; check $? "no .comment section"
grep -q '^libzellib 1 libzellib1 (>= ' control/shlibs && grep -q 'zellib_decrypt@ZELLIB_1' control/symbols
check $? "shlibs and symbols: $(cat control/shlibs)"
for call in zellib_decrypt zellib_encrypt zellib_encryptKeys ZELLIB_1; do
  grep -q " $call@ZELLIB_1 " control/symbols; check $? "the symbols file lists $call"
done

# 4. The header alone, as strict C99 and as C++.
gcc -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -Iroot/usr/include \
  "$src/tests/header/header_c99.c"
check $? "ZelLib.h compiles as strict C99"
g++ -std=c++11 -pedantic -Wall -Wextra -Werror -fsyntax-only -Iroot/usr/include \
  "$src/tests/linux/header_cxx_linux.cpp"
check $? "ZelLib.h compiles as C++"

# 5. A program built with pkg-config, linking libcrypt too, run against the
#    unpacked library. (pkg-config leaves out -I and -L of system folders;
#    in a root of its own they are not the system's.)
export PKG_CONFIG_SYSROOT_DIR="$work/root" PKG_CONFIG_LIBDIR="$work/root/usr/lib/x86_64-linux-gnu/pkgconfig"
export PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
[ "$(pkg-config --modversion zellib)" = "$version" ]
check $? "pkg-config zellib: version $(pkg-config --modversion zellib)"
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -Werror -o pkgconfig_consumer "$src/tests/linux/consumer/consumer.c" \
  $(pkg-config --cflags --libs zellib) -lcrypt > build.log 2>&1
check $? "the consumer builds with pkg-config --cflags --libs zellib and -lcrypt: $(cat build.log)"
export LD_LIBRARY_PATH="$work/root/usr/lib/x86_64-linux-gnu"
./pkgconfig_consumer > run.log 2>&1
check $? "the pkg-config consumer: $(cat run.log)"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR

# 6. CMake: find_package(ZelLib) on Linux, and a Windows project refused.
cmake -S "$src/tests/linux/consumer" -B cmake-build -DCMAKE_PREFIX_PATH="$work/root/usr" \
  > cmake.log 2>&1 && cmake --build cmake-build >> cmake.log 2>&1
check $? "the CMake consumer builds: $(tail -n 5 cmake.log)"
cmake-build/consumer > cmake-run.log 2>&1
check $? "the CMake consumer: $(cat cmake-run.log)"
# (A Windows project searches no lib/x86_64-linux-gnu: it is pointed at the
# package's folder itself.)
if cmake -S "$src/tests/consumer" -B windows-build -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-x86_64.cmake" \
     -DZelLib_DIR="$work/root/usr/lib/x86_64-linux-gnu/cmake/ZelLib" > windows.log 2>&1; then
  check 1 "a Windows project accepted the Linux package"
else
  tr -s ' \n' ' ' < windows.log |
    grep -qF "the 64-bit build (Linux, libzellib-dev): this project builds for Windows and cannot link it; use ZelLib-$version-win32 or ZelLib-$version-win64, the Windows packages, instead"
  check $? "a Windows project is refused, told which package fits: $(grep -A3 'considered but not accepted' windows.log)"
fi

finish
