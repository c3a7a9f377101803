#!/bin/sh
# Compiles and links the hardened x86-64 host with clang and lld, which GNU
# ld cannot do: statically, marked compatible with shadow stacks
# (/CETCOMPAT), built and linked with Control Flow Guard (/guard:cf, with
# the load configuration the guard needs), and with SOURCE_DATE_EPOCH (when
# set) as its PE time stamp, as the GNU linker stamps the build's other
# programs.
# Usage: link_hardened_host.sh CLANG SOURCE LOAD_CONFIG PROJECT_DIR LIBGCC_DIR OUTPUT
set -eu
clang=$1 source=$2 load_config=$3 project=$4 libgcc_dir=$5 output=$6
stamp=${SOURCE_DATE_EPOCH:+-Wl,--Xlink=-timestamp:$SOURCE_DATE_EPOCH}
"$clang" --target=x86_64-w64-mingw32 -fuse-ld=lld -O2 -Wall -Wextra -Werror -static -s \
  -Xclang -cfguard -ffile-prefix-map="$project/=" -I"$project" -L"$libgcc_dir" \
  -Wl,--Xlink=-cetcompat -Wl,--Xlink=-guard:cf $stamp "$source" "$load_config" -o "$output"
