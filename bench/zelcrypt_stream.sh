#!/bin/sh
# zelcrypt on a large file against `openssl enc -aes-128-cbc -nopad`, as a
# server's user runs them: each way, --out to a new file, openssl followed
# by a flush of its output (zelcrypt flushes what it keeps; openssl does
# not). A measurement to run by hand, not a test: it reports figures and
# checks nothing.
#
# Each round times every contender once per way, in an order that rotates
# from round to round, after a canary: openssl encrypting 256 MiB of the
# cached input to /dev/null, a fixed piece of work whose time says how busy
# the machine was. Per contender: the best time (the figure the targets
# name), the median and range over the rounds, the best over openssl's best,
# the median over the rounds of its time over openssl's in the same round,
# and the peak resident memory. Then the peak resident memory of the first
# zelcrypt on a 16 MiB file and on a sparse file of 4.5 GiB.
#
# Usage: bench/zelcrypt_stream.sh [NAME=]ZELCRYPT...
# Environment: ZELLIB_STREAM_MIB (1024), ZELLIB_STREAM_ROUNDS (3),
# ZELLIB_STREAM_DIR (a folder for the files, on the disk to measure; a new
# folder under the current one unless set). Needs GNU time (/usr/bin/time).
set -eu
mib=${ZELLIB_STREAM_MIB:-1024}
rounds=${ZELLIB_STREAM_ROUNDS:-3}
key=2b7e151628aed2a6abf7158809cf4f3c
iv=000102030405060708090a0b0c0d0e0f
[ $# -gt 0 ] || { echo "usage: $0 [NAME=]ZELCRYPT..." >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time: apt install time" >&2; exit 2; }
work=$(mktemp -d "${ZELLIB_STREAM_DIR:-$(pwd)}/zelcrypt-stream-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The contenders: "name|command prefix" per line; $1 is encrypt or decrypt.
: > contenders.txt
echo "openssl enc + flush|openssl" >> contenders.txt
first_tool=
for arg in "$@"; do
  case $arg in
    *=*) name=${arg%%=*} tool=${arg#*=} ;;
    *) name=zelcrypt tool=$arg ;;
  esac
  tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
  [ -n "$first_tool" ] || first_tool=$tool
  echo "$name|$tool" >> contenders.txt
done

echo "folder: $work ($(df -T . | awk 'NR == 2 { print $2 }'), $(df -h . | awk 'NR == 2 { print $4 }') free)"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%Y-%m-%d)"
head -c $((mib * 1048576)) /dev/urandom > input.bin
head -c 268435456 input.bin > canary.bin
sync

# timed NAME WAY PREFIX: runs one contender one way; appends
# "way|name|seconds|KiB|round" to results.txt. The output before it is
# removed first, so that the page cache does not fill with outputs. On this
# machine, large writes into a crowded cache were slow: dd wrote 1 GiB in
# 2.9 s in 4 MiB writes, in 0.39 s in 128 KiB ones, and in 0.36 s in 4 MiB
# writes once the cache had room.
timed() {
  rm -f output.bin
  sync
  if [ "$3" = openssl ]; then
    d=$([ "$2" = decrypt ] && echo -d || true)
    /usr/bin/time -o t.txt -f '%e %M' sh -c \
      "openssl enc $d -aes-128-cbc -nopad -K $key -iv $iv -in input.bin -out output.bin && sync output.bin"
  else
    v=$([ "$2" = decrypt ] && echo "--iv $iv" || true)
    /usr/bin/time -o t.txt -f '%e %M' "$3" "$2" --key $key $v --out output.bin input.bin > /dev/null
  fi
  # (sh -c: the shell's own resident memory is the larger of the two.)
  echo "$2|$1|$(cut -d' ' -f1 t.txt)|$(cut -d' ' -f2 t.txt)|$round" >> results.txt
}

: > results.txt
: > canary.txt
count=$(wc -l < contenders.txt)
round=0
while [ $round -lt "$rounds" ]; do
  /usr/bin/time -o t.txt -f '%e' openssl enc -aes-128-cbc -nopad -K $key -iv $iv -in canary.bin \
    -out /dev/null
  cat t.txt >> canary.txt
  for way in encrypt decrypt; do
    i=0
    while [ $i -lt "$count" ]; do
      line=$(sed -n "$(((i + round) % count + 1))p" contenders.txt)
      timed "${line%%|*}" $way "${line#*|}"
      i=$((i + 1))
    done
  done
  round=$((round + 1))
done
rm -f output.bin

echo
echo "canary (openssl, 256 MiB to /dev/null) per round: $(tr '\n' ' ' < canary.txt)s"
echo
echo "### $mib MiB, --out to a new file: best of $rounds rounds, alternating"
echo "| way | contender | best s | median s (range) | best / openssl's best | median of per-round ratios (range) | peak resident MiB |"
echo "|---|---|---|---|---|---|---|"
for way in encrypt decrypt; do
  base=$(awk -F'|' -v w=$way '$1 == w && $2 == "openssl enc + flush" { print $3 }' results.txt |
    sort -n | head -n 1)
  while IFS='|' read -r name tool; do
    # Each round's time over openssl's in the same round.
    ratios=$(awk -F'|' -v w=$way -v n="$name" '
      $1 == w && $2 == "openssl enc + flush" { base[$5] = $3 }
      $1 == w && $2 == n { t[$5] = $3 }
      END { for (r in t) print t[r] / base[r] }' results.txt | sort -n |
      awk '{ v[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }')
    awk -F'|' -v w=$way -v n="$name" '$1 == w && $2 == n { print $3, $4 }' results.txt | sort -n |
      awk -v w=$way -v n="$name" -v base="$base" -v ratios="$ratios" '
        { t[NR] = $1; if ($2 > rss) rss = $2 }
        END { printf "| %s | %s | %.2f | %.2f (%.2f-%.2f) | %.2f | %s | %.1f |\n",
              w, n, t[1], t[int((NR + 1) / 2)], t[1], t[NR], t[1] / base, ratios, rss / 1024 }'
  done < contenders.txt
done

echo
echo "### Peak resident memory of $(sed -n 2p contenders.txt | cut -d'|' -f1), whatever the size"
head -c 16777216 input.bin > small.bin
/usr/bin/time -o t.txt -f '%M' "$first_tool" decrypt --key $key --iv $iv --out small.out small.bin
echo "- 16 MiB, decrypt --out a new file: $(awk '{ printf "%.1f", $1 / 1024 }' t.txt) MiB"
rm -f small.bin small.out
truncate -s 4831838208 sparse.bin  # 4.5 GiB, no disk used
/usr/bin/time -o t.txt -f '%M' "$first_tool" decrypt --key $key --iv $iv --out - sparse.bin > /dev/null
echo "- 4.5 GiB (sparse), decrypt --out - to /dev/null: $(awk '{ printf "%.1f", $1 / 1024 }' t.txt) MiB"
