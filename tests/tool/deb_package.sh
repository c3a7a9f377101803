#!/bin/sh
# The Debian package of zelcrypt, checked as it is delivered:
# - its name and its control fields. Depends must name the libraries the
#   binary really links, each satisfied here. libzellib is not among them:
#   the calls are linked in;
# - its files, their owners and modes;
# - the changelog and the copyright notice;
# - the manual page. It must render without warnings and document every
#   option and exit code that --help lists;
# - the README and its documents, the project's own;
# - then the binary, run from the unpacked package: the conventions tests,
#   streams past 4 GiB among them.
# Usage: deb_package.sh DEB SOURCE_DIR
set -u
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$2
. "$src/tests/tool/checks.sh"
version=$(product_version)
cd "$work"

[ "$(basename "$deb")" = "zelcrypt_${version}_amd64.deb" ]
check $? "file name $(basename "$deb"), expected zelcrypt_${version}_amd64.deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelcrypt ]; check $? "Package: $(field Package)"
[ "$(field Version)" = "$version" ]; check $? "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ]; check $? "Architecture: $(field Architecture)"
field Maintainer | grep -qE '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$'
check $? "Maintainer: $(field Maintainer)"
summary=$(field Description | head -n 1)
[ -n "$summary" ] && [ ${#summary} -le 80 ] && [ "$(field Description | wc -l)" -ge 3 ] &&
  field Description | grep -q 'Rijndael'
check $? "Description: a summary and an extended description: $(field Description)"
[ "$(field Section)" = utils ] && [ "$(field Priority)" = optional ]
check $? "Section $(field Section), Priority $(field Priority)"

# Files, owners and modes.
dpkg-deb -c "$deb" > contents.txt
awk '{print $6}' contents.txt | grep -v '/$' | sort > files.txt
documents=$(cd "$src" && ls docs/*.md)
{ printf '%s\n' ./usr/bin/zelcrypt ./usr/share/doc/zelcrypt/README.md \
    ./usr/share/doc/zelcrypt/changelog.gz ./usr/share/doc/zelcrypt/copyright \
    ./usr/share/man/man1/zelcrypt.1.gz
  for document in $documents; do echo "./usr/share/doc/zelcrypt/$document"; done; } |
  sort > expected.txt
cmp -s files.txt expected.txt; check $? "the package holds: $(tr '\n' ' ' < files.txt)"
! awk '$2 != "root/root"' contents.txt | grep -q .; check $? "every file belongs to root"
awk '$6 ~ /\/$/ && $1 != "drwxr-xr-x" {bad=1} $6 == "./usr/bin/zelcrypt" && $1 != "-rwxr-xr-x" {bad=1}
     $6 ~ /share\/.*[^\/]$/ && $1 != "-rw-r--r--" {bad=1} END {exit bad}' contents.txt
check $? "modes: folders 755, the binary 755, the rest 644"

dpkg -x "$deb" root || { echo "dpkg -x failed"; exit 1; }
zelcrypt=$work/root/usr/bin/zelcrypt

# Depends: one entry for every library the binary links, each installed
# here in a version that satisfies it.
readelf -d "$zelcrypt" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' > needed.txt
[ -s needed.txt ]; check $? "the binary links shared libraries"
depends=$(field Depends)
while read -r library; do
  owner=$(dpkg -S "*/x86_64-linux-gnu/$library" 2>/dev/null | sed -n '1s/:amd64:.*//p')
  entry=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//' | grep "^$owner\( \|$\)")
  required=$(echo "$entry" | sed -n 's/.*(>= \(.*\))/\1/p')
  installed=$(dpkg-query -W -f='${Version}' "$owner:amd64" 2>/dev/null)
  [ -n "$owner" ] && [ -n "$entry" ] &&
    { [ -z "$required" ] || dpkg --compare-versions "$installed" ge "$required"; }
  check $? "$library (from ${owner:-no package}) in Depends '$depends' (installed $installed)"
done < needed.txt
[ "$(echo "$depends" | tr ',' '\n' | wc -l)" -eq "$(wc -l < needed.txt)" ]
check $? "Depends names exactly the linked libraries' packages: $depends"

cmp -s root/usr/share/doc/zelcrypt/README.md "$src/README.md"; check $? "the README is the project's"
for document in $documents; do
  cmp -s "root/usr/share/doc/zelcrypt/$document" "$src/$document"
  check $? "$document is the project's"
done
grep -q '^Files: \*' root/usr/share/doc/zelcrypt/copyright &&
  grep -qx 'Copyright: 2026 the ZelLib developers' root/usr/share/doc/zelcrypt/copyright
check $? "a copyright file with its notice"
zcat root/usr/share/doc/zelcrypt/changelog.gz | head -n 1 | grep -qF "zellib ($version) "
check $? "the changelog's latest entry is this version"
! grep -q libzellib needed.txt; check $? "the library's calls are linked in: $(tr '\n' ' ' < needed.txt)"

# The manual page: gzip'ed, the product version in, no warnings from man,
# every option and exit code of --help documented.
manual=root/usr/share/man/man1/zelcrypt.1.gz
gzip -t "$manual" && zcat "$manual" | grep -q "^\.TH ZELCRYPT 1 .*\"zelcrypt $version\""
check $? "manual page header: $(zcat "$manual" | head -n 1)"
MANWIDTH=80 man --warnings -l "$manual" > manual.txt 2> manual.err
[ -s manual.txt ] && [ ! -s manual.err ]; check $? "the manual page renders cleanly: $(cat manual.err)"
"$zelcrypt" --help > help.txt
for option in $(grep -oE -- '--[a-z-]+' help.txt | sort -u); do
  grep -qF -- "$option" manual.txt; check $? "the manual page documents $option"
done
for code in $(sed -n 's/^  \([0-9]\)  .*/\1/p' help.txt); do
  sed -n '/^EXIT STATUS/,/^[A-Z]/p' manual.txt | grep -qE "^ +$code\$|^ +$code  "
  check $? "the manual page documents exit code $code"
done

# The binary from the package.
[ "$("$zelcrypt" --version | head -n 1)" = "zelcrypt $version" ]
check $? "the packaged binary runs: $("$zelcrypt" --version 2>&1 | head -n 1)"
sh "$src/tests/tool/conventions.sh" "$zelcrypt" "$src" > conventions.txt 2>&1
check $? "the conventions of the packaged binary: $(grep -v '^FAIL' conventions.txt | tail -n 1)
$(grep '^FAIL' conventions.txt)"

finish
