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
    strace -T -y -qq -e trace=fsync,renameat,rename -o trace.txt "$after" encrypt --key $key data.bin > /dev/null
    sed -n 's/^\(fsync\|rename\(at\)\?\)(\([^<]*<\)\?\([^>]*\)>.*<\([0-9.]*\)>$/  \1 \4: \5 s/p' trace.txt |
      sed "s|$work|<folder>|g"
  fi
done
