#!/bin/sh
# The NuGet package as a .NET user receives it: exactly its files, a
# .nuspec NuGet reads (id, version, licence file), the two DLLs of their
# architectures, and the Linux library of x86-64 with its soname and its
# three exports. Then unpacked as NuGet unpacks it into its packages folder
# (zellib/<version>/), the wrapper's tests (dotnet/WrapperTests.cs) are
# compiled against the package's assembly and run under mono, where the
# wrapper finds the package's own Linux library: the assembly's identity,
# round trips in all nine sizes, AES against OpenSSL, and every code the
# library can leave, those of a failed draw through a getrandom(2) that
# fails on demand (dotnet/failing_random.c, preloaded into mono).
# Usage: nuget_package.sh NUPKG SOURCE_DIR WORK_DIR
set -eu
nupkg=$1
src=$2
work=$3
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
version=$(sed -n 's/^#define ZELLIB_PRODUCT_VERSION_TEXT "\(.*\)"$/\1/p' "$src/api/version.h")
[ "$(basename "$nupkg")" = "ZelLib.$version.nupkg" ] || fail "the package is named $(basename "$nupkg")"

echo "-- its files"
unzip -Z1 "$nupkg" > "$work/entries"
cat > "$work/expected" <<EOF
LICENSE.txt
ZelLib.nuspec
[Content_Types].xml
_rels/.rels
lib/net45/ZelLib.Net.dll
lib/net45/ZelLib.Net.xml
runtimes/linux-x64/native/libzellib.so
runtimes/win-x64/native/ZelLib.dll
runtimes/win-x86/native/ZelLib.dll
EOF
diff -u "$work/expected" "$work/entries" || fail "the package's entries differ from the list above"
package=$work/packages/zellib/$version
mkdir -p "$package"
unzip -q "$nupkg" -d "$package"

echo "-- the .nuspec"
python3 - "$package/ZelLib.nuspec" "$version" "$package" <<'EOF'
import os, sys, xml.etree.ElementTree as tree
nuspec, version, package = sys.argv[1:]
ns = {"n": "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"}
metadata = tree.parse(nuspec).getroot().find("n:metadata", ns)
fields = {e.tag.split("}")[1]: e for e in metadata}
problems = []
for field, value in (("id", "ZelLib"), ("version", version)):
    if fields[field].text != value:
        problems.append("%s is %r, not %r" % (field, fields[field].text, value))
for field in ("authors", "description", "license"):
    if field not in fields or not (fields[field].text or "").strip():
        problems.append("no " + field)
license = fields.get("license")
if license is not None and not (license.get("type") == "file" and os.path.isfile(os.path.join(package, license.text))):
    problems.append("the licence is not a file of the package")
groups = metadata.findall("n:dependencies/n:group", ns)
if [g.get("targetFramework") for g in groups] != ["net45"]:
    problems.append("the dependency groups are not net45's alone")
for problem in problems:
    print("FAIL: the .nuspec: " + problem)
sys.exit(1 if problems else 0)
EOF

echo "-- the native libraries"
# pe_machine FILE: 014c for x86, 8664 for x86-64.
pe_machine() {
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}
[ "$(pe_machine "$package/runtimes/win-x86/native/ZelLib.dll")" = 014c ] || fail "win-x86's DLL is not x86"
[ "$(pe_machine "$package/runtimes/win-x64/native/ZelLib.dll")" = 8664 ] || fail "win-x64's DLL is not x86-64"
so=$package/runtimes/linux-x64/native/libzellib.so
readelf -h "$so" | grep -q 'Class:.*ELF64' && readelf -h "$so" | grep -q 'Machine:.*X86-64' ||
  fail "linux-x64's library is not an x86-64 ELF object"
readelf -d "$so" | grep -q 'Library soname: \[libzellib.so.1\]' || fail "linux-x64's library has another soname"
for call in zellib_encrypt zellib_encryptKeys zellib_decrypt; do
  nm -D --defined-only "$so" | grep -q " T $call@@ZELLIB_1\$" || fail "linux-x64's library lacks $call@@ZELLIB_1"
done
echo "win-x86, win-x64 and linux-x64 as named; the Linux library's soname and exports"

echo "-- the wrapper's tests against the package"
mkdir -p "$work/tests"
mcs -warnaserror+ -target:exe -r:"$package/lib/net45/ZelLib.Net.dll" -r:System.dll -r:System.Core.dll \
  -out:"$work/tests/wrapper_tests.exe" "$src/tests/languages/dotnet/WrapperTests.cs"
gcc -Wall -Wextra -Werror -O2 -fPIC -shared -o "$work/tests/failing_random.so" \
  "$src/tests/languages/dotnet/failing_random.c"
failed=0
for mode in "assembly $version" "library $work/tests/failing_random.so" "finds $so"; do
  echo "-- $mode"
  preload=""
  case $mode in library*) preload=$work/tests/failing_random.so ;; esac
  # shellcheck disable=SC2086
  LD_PRELOAD=$preload MONO_PATH=$package/lib/net45 timeout 120 mono "$work/tests/wrapper_tests.exe" $mode ||
    failed=$((failed + 1))
done
[ $failed -eq 0 ] || fail "$failed of the runs above failed"
echo "all passed"
