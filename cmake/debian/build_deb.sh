#!/bin/sh
# Builds one Debian package from a native release build: the install tree
# of its CMake component under /usr, a control file with the measured
# Installed-Size (and Depends, where the template asks for it), md5sums and
# the package's other control files, then dpkg-deb. The bytes depend only
# on the files, so the same commit gives the same package on any machine:
# - every entry's time is SOURCE_DATE_EPOCH (dpkg-deb stamps the ar members
#   with it; the tree's times are set to it, not only clamped);
# - owners are root (--root-owner-group), modes those of the install
#   (folders 755, programs 755, the rest 644, as the build sets them);
# - Installed-Size is counted as dpkg-gencontrol counts it (each file's size
#   rounded up to KiB, 1 KiB for each folder and link), not from the file
#   system's block sizes, which differ between file systems;
# - gzip, whose output, unlike multi-threaded xz, does not depend on the
#   number of processors.
# ELF files lose their .comment section (the compiler's name and version,
# which no one needs at run time), as dh_strip removes it.
# Usage: build_deb.sh BUILD_DIR COMPONENT CONTROL_TEMPLATE OUTPUT.deb [CONTROL_FILE...]
set -eu
build=$1
component=$2
template=$3
output=$4
shift 4
: "${SOURCE_DATE_EPOCH:?must be set: the time stamp of every entry}"

root=$build/deb-root/$component
rm -rf "$root"
mkdir -p "$root/DEBIAN" "$(dirname "$output")"
cmake --install "$build" --component "$component" --prefix "$root/usr" >/dev/null

is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }
elf_files=""
for file in $(cd "$root" && find usr -type f | LC_ALL=C sort); do
  if is_elf "$root/$file"; then
    objcopy --remove-section=.comment "$root/$file"
    elf_files="$elf_files $root/$file"
  fi
done

# Depends, from the libraries the package's binaries link. dpkg-shlibdeps
# reads a source package's debian/control; an empty one serves.
depends=""
if grep -q '@DEPENDS@' "$template"; then
  [ -n "$elf_files" ] || { echo "$component: Depends asked for, but no binary" >&2; exit 1; }
  shlibdeps=$build/deb-shlibdeps
  rm -rf "$shlibdeps"
  mkdir -p "$shlibdeps/debian"
  : > "$shlibdeps/debian/control"
  # shellcheck disable=SC2086
  depends=$(cd "$shlibdeps" && dpkg-shlibdeps -O $elf_files | sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }
fi

installed_size=$(cd "$root" && find usr -printf '%y %s\n' |
  awk '$1 == "f" { kib += int(($2 + 1023) / 1024); next } { kib += 1 } END { print kib }')

sed -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" "$template" \
  > "$root/DEBIAN/control"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums)
for file in "$@"; do
  # libzellib1.shlibs is DEBIAN/shlibs.
  cp "$file" "$root/DEBIAN/$(basename "$file" | sed 's/^[^.]*\.//')"
done
chmod 644 "$root"/DEBIAN/*

find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "$output"
dpkg-deb --root-owner-group -Zgzip -z9 --build "$root" "$output" >/dev/null
