#!/bin/sh
# Builds the Debian package of zelcrypt from a native release build: the
# build's install tree under /usr, a control file with the measured
# Installed-Size and Depends, md5sums, then dpkg-deb. The bytes depend only
# on the files, so the same commit gives the same package on any machine:
# - every entry's time is SOURCE_DATE_EPOCH (dpkg-deb stamps the ar members
#   with it; the tree's times are set to it, not only clamped);
# - owners are root (--root-owner-group), modes those of the install
#   (folders 755, the binary 755, the rest 644, as the build sets them);
# - Installed-Size is counted as dpkg-gencontrol counts it (each file's size
#   rounded up to KiB, 1 KiB for each folder), not from the file system's
#   block sizes, which differ between file systems;
# - gzip, whose output, unlike multi-threaded xz, does not depend on the
#   number of processors.
# Usage: build_deb.sh BUILD_DIR CONTROL_TEMPLATE OUTPUT.deb
set -eu
build=$1
template=$2
output=$3
: "${SOURCE_DATE_EPOCH:?must be set: the time stamp of every entry}"

root=$build/deb-root
rm -rf "$root"
mkdir -p "$root/DEBIAN" "$(dirname "$output")"
cmake --install "$build" --prefix "$root/usr" >/dev/null

# Depends, from the libraries the binary links. dpkg-shlibdeps reads a
# source package's debian/control; an empty one serves.
shlibdeps=$build/deb-shlibdeps
rm -rf "$shlibdeps"
mkdir -p "$shlibdeps/debian"
: > "$shlibdeps/debian/control"
depends=$(cd "$shlibdeps" && dpkg-shlibdeps -O "$root/usr/bin/zelcrypt" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size=$(cd "$root" && find usr -printf '%y %s\n' |
  awk '$1 == "f" { kib += int(($2 + 1023) / 1024); next } { kib += 1 } END { print kib }')

sed -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" "$template" \
  > "$root/DEBIAN/control"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "$output"
dpkg-deb --root-owner-group -Zgzip -z9 --build "$root" "$output" >/dev/null
