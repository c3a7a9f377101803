#!/bin/sh
# What flushing costs zelcrypt in place: the wall time of `encrypt` in place
# on a 1 MiB and a 256 MiB file, for two builds run in alternation (for
# example one that flushes only the new file and one that also flushes the
# folder after the rename), and how long each flush call takes in the
# second (strace -T). A measurement to run by hand, not a test: it reports
# figures and checks nothing.
# Usage: flush_cost.sh BEFORE_TOOL AFTER_TOOL [FOLDER] [RUNS]
set -u
before=$1 after=$2
folder=${3:-$(pwd)}
runs=${4:-7}
key=603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4
work=$(mktemp -d "$folder/flush-cost-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# run TOOL: milliseconds for one encryption in place of data.bin.
run() {
  start=$(date +%s%N)
  "$1" encrypt --key $key data.bin > /dev/null || exit 1
  echo $((($(date +%s%N) - start) / 1000000))
}

# summary: median, least and most of the numbers on standard input.
summary() {
  sort -n | awk '{ v[NR] = $1 } END { printf "median %d ms (%d to %d)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

echo "folder: $folder ($(df -T "$folder" | awk 'NR == 2 { print $2 }')), $runs runs each, alternating"
for mib in 1 256; do
  head -c $((mib * 1048576)) /dev/urandom > data.bin
  sync
  : > before.txt
  : > after.txt
  i=0
  while [ $i -lt "$runs" ]; do
    run "$before" >> before.txt
    run "$after" >> after.txt
    i=$((i + 1))
  done
  echo "$mib MiB: before $(summary < before.txt); after $(summary < after.txt)"
  if command -v strace > /dev/null; then
    : > calls.txt
    i=0
    while [ $i -lt "$runs" ]; do
      strace -T -y -qq -e trace=fsync,renameat -o trace.txt "$after" encrypt --key $key data.bin > /dev/null
      # fsync of the new file, the rename, fsync of the folder: microseconds.
      sed -n 's/^\(fsync\|renameat\)(\([0-9]*\)<\([^>]*\)>.*<\([0-9.]*\)>$/\1 \3 \4/p' trace.txt |
        awk -v folder="$work" '{ what = $1 == "renameat" ? "rename" : $2 == folder ? "folder-fsync" : "file-fsync"
                                print what, int($3 * 1000000) }' >> calls.txt
      i=$((i + 1))
    done
    for what in file-fsync rename folder-fsync; do
      printf '  %s: ' "$what"
      sed -n "s/^$what //p" calls.txt | sort -n |
        awk '{ v[NR] = $1 } END { printf "median %.2f ms (%.2f to %.2f)\n", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000 }'
    done
  fi
done
