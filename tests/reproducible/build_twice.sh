#!/bin/sh
# Builds the release twice from the same commit and compares every file of
# out/: the DLLs, tools, import libraries, archives and the Debian package
# of both architectures, with their modes; then checks the first build's
# time stamps and archive order (release_stamps.sh). The two builds differ
# in all that must not matter: the folder (another name, another depth), the
# time (started at least two seconds apart), the time zone, the umask, the locale
# and, where one is at hand (/dev/shm or ZELLIB_REPRO_OTHER_FS), the file
# system, whose listing order and folder sizes differ from ext4's. Each is a
# fresh clone built with tools/package, which takes its time stamps from
# the commit. The commit is HEAD, or, when tracked files have changed, a
# commit of the working tree made for the test (git stash create: nothing in
# the checkout changes); untracked files are not built.
# Usage: build_twice.sh [WORK_DIR]  (default build/reproducible)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$root/build/reproducible}
rm -rf "$work"
mkdir -p "$work"

# Git as the test needs it: the checkout is read (and cloned) even when
# another user owns it, and the working tree's commit needs no identity.
printf '[safe]\n\tdirectory = *\n' > "$work/gitconfig"
export GIT_CONFIG_GLOBAL="$work/gitconfig" GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME="reproducible-build test" GIT_AUTHOR_EMAIL=test@localhost
export GIT_COMMITTER_NAME="$GIT_AUTHOR_NAME" GIT_COMMITTER_EMAIL="$GIT_AUTHOR_EMAIL"

revision=$(git -C "$root" stash create)
[ -n "$revision" ] || revision=$(git -C "$root" rev-parse HEAD)
echo "== reproducible builds of $revision in $work"

# build_in DIR UMASK TZ LOCALE: a clone of the revision in DIR, created and
# built under that umask, time zone and locale; its log is DIR.log.
build_in() {
  (
    umask "$2"
    export TZ="$3" LC_ALL="$4"
    unset SOURCE_DATE_EPOCH
    mkdir -p "$(dirname "$1")"
    git clone -q --shared --no-checkout "$root" "$1"
    git -C "$1" checkout -q --detach "$revision"
    echo "== build in $1 (umask $2, TZ=$3, LC_ALL=$4, $(stat -f -c %T "$1")) at $(date -u +%T)"
    "$1/tools/package" > "$1.log" 2>&1 || { tail -40 "$1.log"; exit 1; }
  )
}

# The second build's file system: another one if it is at hand, writable
# and roomy (a build takes some 20 MB).
other_fs=${ZELLIB_REPRO_OTHER_FS:-/dev/shm}
second_base=$work/second
if [ -d "$other_fs" ] && [ -w "$other_fs" ] &&
  [ "$(stat -c %d "$other_fs")" != "$(stat -c %d "$work")" ] &&
  [ "$(df -Pk "$other_fs" | awk 'NR == 2 { print $4 }')" -gt 262144 ]; then
  second_base=$(mktemp -d "$other_fs/zellib-reproducible.XXXXXX")
  trap 'rm -rf "$second_base"' EXIT
fi

first=$work/first
second=$second_base/at/another/depth
# Side by side, the second started two seconds after the first: the serial
# steps of one build (configuring, linking, packing) leave the machine
# partly idle, and two builds of the release with its self-test kits one
# after the other took longer than the rest of the test run.
build_in "$first" 022 UTC C &
first_build=$!
sleep 2
build_in "$second" 077 Pacific/Kiritimati C.UTF-8 &
second_build=$!
built=0
wait $first_build || built=1
wait $second_build || built=1
[ $built -eq 0 ] || exit 1

# Every entry of each out/ with its type and mode, then the bytes of each
# file.
listing() { (cd "$1/out" && find . -mindepth 1 -printf '%y %m %p\n' | LC_ALL=C sort); }
listing "$first" > "$work/first.list"
listing "$second" > "$work/second.list"
status=0
if ! diff -u "$work/first.list" "$work/second.list"; then
  echo "the two builds' out/ differ in their entries or modes (above)"
  status=1
fi
files=0
differing=0
for file in $(awk '$1 == "f" { print $3 }' "$work/first.list"); do
  [ -f "$second/out/$file" ] || continue
  files=$((files + 1))
  if ! cmp -s "$first/out/$file" "$second/out/$file"; then
    differing=$((differing + 1))
    echo "differs: $file ($(cmp -l "$first/out/$file" "$second/out/$file" 2>/dev/null | wc -l) bytes; first offsets:" \
      "$(cmp -l "$first/out/$file" "$second/out/$file" 2>/dev/null | head -4 | awk '{ printf "%s ", $1 - 1 }'))"
  fi
done
echo "== $files files compared, $differing differ"
[ $differing -eq 0 ] || status=1
sh "$root/tests/reproducible/release_stamps.sh" "$first/out" \
  "$(git -C "$root" log -1 --format=%ct "$revision")" || status=1
[ $status -eq 0 ] && echo "== the two builds are byte-identical, with the commit's time stamps"
exit $status
