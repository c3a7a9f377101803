#!/bin/sh
# Compiles and links the CET-compatible x86-64 host with clang and lld:
# statically, marked /CETCOMPAT, and with SOURCE_DATE_EPOCH (when set) as its
# PE time stamp, as the GNU linker stamps the build's other programs.
# Usage: link_cet_host.sh CLANG SOURCE PROJECT_DIR LIBGCC_DIR OUTPUT
set -eu
clang=$1 source=$2 project=$3 libgcc_dir=$4 output=$5
stamp=${SOURCE_DATE_EPOCH:+-Wl,--Xlink=-timestamp:$SOURCE_DATE_EPOCH}
"$clang" --target=x86_64-w64-mingw32 -fuse-ld=lld -O2 -Wall -Wextra -Werror -static -s \
  -ffile-prefix-map="$project/=" -I"$project" -L"$libgcc_dir" \
  -Wl,--Xlink=-cetcompat $stamp "$source" -o "$output"
