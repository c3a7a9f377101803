#!/bin/sh
# What in a release's out/ could differ between two machines even where two
# builds on one machine agree:
# - every time stamp is the commit's;
# - every archive lists its entries in byte order of name. A file system's
#   own order is not used: on ext4 it follows a per-file-system hash. A
#   wheel's own order puts its metadata last, a Debian package's its links;
# - each zip holds exactly its tree in out/: the install tree, or the
#   self-test kit. The NuGet package holds the release's DLLs.
# Usage: release_stamps.sh OUT_DIR COMMIT_TIME
set -u
ZELLIB_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELLIB_ROOT/tools/common.sh"
out=$(cd "$1" && pwd)
commit_time=$2
failures=0
check() {
  if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAIL: $2"; failures=$((failures + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C

# in_byte_order FILE: the file's lines are in byte order.
in_byte_order() { sort -c "$1" 2>/dev/null; }

for pe in $(cd "$out" && find . -name '*.dll' -o -name '*.exe' | sort); do
  stamp=$(pe_time_stamp "$out/$pe")
  [ "$stamp" = "$commit_time" ]; check $? "$pe: PE time stamp $stamp, the commit's $commit_time"
done

# A zip entry's DOS time has two-second steps.
dos_time=$(date -d "@$((commit_time / 2 * 2))" +%Y%m%d.%H%M%S)
# check_zip_stamps ZIP: its entries in byte order of name, each with the
# commit's time.
check_zip_stamps() {
  archive=$(basename "$1")
  unzip -Z1 "$1" > "$work/names"
  in_byte_order "$work/names"; check $? "$archive: entries in byte order of name"
  unzip -Z -T "$1" | awk 'NF >= 8 && $1 ~ /^[d-]/ { print $7 }' | sort -u > "$work/times"
  [ "$(cat "$work/times")" = "$dos_time" ]
  check $? "$archive: every entry's time is the commit's ($dos_time): $(tr '\n' ' ' < "$work/times")"
}
for zip in "$out"/*.zip; do
  name=$(basename "$zip")
  check_zip_stamps "$zip"
  rm -rf "$work/unpacked" && mkdir "$work/unpacked" && unzip -q "$zip" -d "$work/unpacked"
  # ZelLib-<version>-win32.zip holds out/ZelLib-win32, and
  # ZelLib-<version>-selftest-win32.zip out/ZelLib-selftest-win32.
  top=$(basename "$name" .zip)
  tree=$(echo "$top" | sed 's/^ZelLib-[0-9.]*-/ZelLib-/')
  diff -r "$work/unpacked/$top" "$out/$tree" > "$work/tree.diff"
  check $? "$name holds out/$tree exactly: $(head -3 "$work/tree.diff")"
done

# The NuGet package: entries in byte order, every time the commit's, and
# the release's own DLLs in it.
for nupkg in "$out"/*.nupkg; do
  [ -f "$nupkg" ] || continue
  name=$(basename "$nupkg")
  check_zip_stamps "$nupkg"
  for system in win32 win64; do
    rid=$([ $system = win64 ] && echo win-x64 || echo win-x86)
    unzip -p "$nupkg" "runtimes/$rid/native/ZelLib.dll" | cmp -s - "$out/ZelLib-$system/bin/ZelLib.dll"
    check $? "$name: runtimes/$rid/native/ZelLib.dll is the $system release's"
  done
done

# A wheel lists its package's files in byte order of name, then its
# .dist-info with RECORD last, as wheel writes it; every entry has the
# commit's time, every file but RECORD (which wheel writes with 664 and no
# file type, whatever the umask) mode 644, and its DLLs are the release's.
for wheel in "$out"/*.whl; do
  [ -f "$wheel" ] || continue
  name=$(basename "$wheel")
  unzip -Z1 "$wheel" > "$work/names"
  { grep -v '\.dist-info/' "$work/names" | LC_ALL=C sort
    grep '\.dist-info/' "$work/names" | grep -v '/RECORD$' | LC_ALL=C sort
    grep '\.dist-info/RECORD$' "$work/names"; } > "$work/wheel-order"
  cmp -s "$work/names" "$work/wheel-order"; check $? "$name: entries in wheel's order"
  unzip -Z -T "$wheel" | awk 'NF >= 8 && $1 ~ /^[?-]/ { print $7 }' | sort -u > "$work/times"
  [ "$(cat "$work/times")" = "$dos_time" ]
  check $? "$name: every entry's time is the commit's ($dos_time): $(tr '\n' ' ' < "$work/times")"
  unzip -Z "$wheel" | awk 'NF >= 8 && $1 ~ /^[d-]/ && $9 !~ /RECORD$/ { print $1 }' | sort -u > "$work/modes"
  [ "$(cat "$work/modes")" = "-rw-r--r--" ]; check $? "$name: modes $(tr '\n' ' ' < "$work/modes")"
  for system in win32 win64; do
    unzip -p "$wheel" "zellib/$system/ZelLib.dll" | cmp -s - "$out/ZelLib-$system/bin/ZelLib.dll"
    check $? "$name carries the release's $system ZelLib.dll"
  done
done

# Each self-test kit carries the release's own ZelLib.dll.
for kit in "$out"/ZelLib-selftest-*/; do
  [ -d "$kit" ] || continue
  system=$(basename "$kit" | sed 's/^ZelLib-selftest-//')
  cmp -s "$kit/ZelLib.dll" "$out/ZelLib-$system/bin/ZelLib.dll"
  check $? "the $system self-test kit's ZelLib.dll is the release's"
done

# ar_member_times DEB: the time field of each ar member's header (60 bytes:
# name 16, time 12, owner 6, group 6, mode 8, size 10, magic 2; members are
# padded to even sizes).
ar_member_times() {
  length=$(stat -c %s "$1")
  offset=8
  while [ "$offset" -lt "$length" ]; do
    dd if="$1" bs=1 skip=$((offset + 16)) count=12 2>/dev/null | tr -d ' '
    echo
    size=$(dd if="$1" bs=1 skip=$((offset + 48)) count=10 2>/dev/null | tr -d ' ')
    offset=$((offset + 60 + size + size % 2))
  done
}

# dpkg-deb lists a package's files in byte order of name and its symbolic
# links after them, in the same order.
for deb in "$out"/*.deb; do
  name=$(basename "$deb")
  dpkg-deb --fsys-tarfile "$deb" | tar tv | awk '{ print substr($1, 1, 1), $6 }' > "$work/entries"
  { awk '$1 != "l" { print $2 }' "$work/entries" | LC_ALL=C sort
    awk '$1 == "l" { print $2 }' "$work/entries" | LC_ALL=C sort; } > "$work/dpkg-order"
  awk '{ print $2 }' "$work/entries" | cmp -s - "$work/dpkg-order"
  check $? "$name: entries in byte order of name, links last"
  dpkg-deb --fsys-tarfile "$deb" | tar tv --full-time | awk '{ print $4 " " $5 }' | sort -u > "$work/times"
  expected=$(date -d "@$commit_time" '+%Y-%m-%d %H:%M:%S')
  [ "$(cat "$work/times")" = "$expected" ]
  check $? "$name: every file's time is the commit's ($expected): $(tr '\n' ' ' < "$work/times")"
  ar_member_times "$deb" | sort -u > "$work/ar-times"
  [ "$(cat "$work/ar-times")" = "$commit_time" ]
  check $? "$name: the ar members' times are the commit's: $(tr '\n' ' ' < "$work/ar-times")"
  (cd "$work" && rm -f control.tar.* && ar x "$deb" control.tar.gz && tar tv --full-time -zf control.tar.gz) |
    awk '{ print $4 " " $5 }' | sort -u > "$work/control-times"
  [ "$(cat "$work/control-times")" = "$expected" ]
  check $? "$name: the control members' times are the commit's: $(tr '\n' ' ' < "$work/control-times")"
done

[ $failures -eq 0 ] && echo "== the release's stamps and order: all passed" || echo "== $failures failed"
[ $failures -eq 0 ]
