# Shared by the tool's shell tests, sourced after they set $src to the
# checkout. It gives a work folder that is removed at the end, the checks'
# tally, the tool to run, and the facts of tools/common.sh (product_version,
# pe_machine).
#
#   use_tool TOOL   zelcrypt.exe (run under Wine from a copy beside its
#                   ZelLib.dll) or a Linux zelcrypt; defines zel ARGS...
#   run ARGS...     zel with its output in out.txt and err.txt and its exit
#                   code in $rc. Carriage returns of Windows' text lines
#                   are removed. Standard input is the caller's.
#   check STATUS WHAT   counts a check: passed when STATUS is 0
#   finish          prints the tally; fails if any check failed
ZELLIB_ROOT=$src
. "$src/tools/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

check() {
  if [ "$1" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $2"
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

use_tool() {
  case "$1" in
    *.exe)
      windows=1
      # 32 or 64: the tool's PE header says which process runs it.
      if [ "$(pe_machine "$1")" = x64 ]; then
        windows_bits=64
      else
        windows_bits=32
      fi
      mkdir -p "$work/windows"
      cp "$1" "$(dirname "$1")/ZelLib.dll" "$work/windows/"
      zel_command="$src/tools/wine-run $work/windows/zelcrypt.exe"
      ;;
    *)
      windows=0
      zel_command=$1
      ;;
  esac
}

zel() {
  timeout 60 $zel_command "$@"
}

run() {
  zel "$@" > out.raw 2> err.raw
  rc=$?
  tr -d '\r' < out.raw > out.txt
  tr -d '\r' < err.raw > err.txt
}

# hex FILE: the file's bytes as one line of hex digits.
hex() {
  od -An -v -tx1 "$1" | tr -d ' \n'
}

# fingerprint FILE: changes when the file is replaced or written (its inode,
# size, time and first 64 KiB), without reading all of a huge sparse file.
fingerprint() {
  echo "$(stat -c '%i %s %Y' "$1") $(head -c 65536 "$1" | sha256sum)"
}
