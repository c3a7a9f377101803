#!/bin/sh
# The command-line conventions of zelcrypt, the same for zelcrypt.exe under
# Wine and for the Linux binary: --help and --version on standard output
# with exit code 0; one exit code per class of failure, each with its
# message and nothing written; "-" for standard input and output in a pipe,
# bytes carried as they are, with the vector and a generated key on
# standard error; --key-out and --iv-out files that are new, and on Linux a
# key file that only its owner reads; and in place, the file the user named:
# a link followed and kept, hard links refused, a temporary name no one can
# take in advance, the file's permissions kept, every file of a run a file
# of its own, the folder flushed after the rename, nothing left behind by an
# interrupt, and a file that another process changes during the run left as
# that process made it. On Linux the key leaves the process list once
# parsed; on Windows a key or vector file that is a device, a pipe or a data
# stream is refused.
# Usage: conventions.sh TOOL SOURCE_DIR [FILE_ACL]
# (FILE_ACL: file_acl.exe, which sets and shows a file's access control list
# for the Windows tool's checks.)
set -u
src=$2
. "$src/tests/tool/checks.sh"
use_tool "$1"
cd "$work"

version=$(product_version)
key128=2b7e151628aed2a6abf7158809cf4f3c
key256=603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4
iv128=000102030405060708090a0b0c0d0e0f
iv256=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
# Every byte value, CR, LF and Ctrl-Z among them, then random bytes: 8 KiB.
i=0
while [ $i -lt 256 ]; do printf "\\$(printf %o $i)"; i=$((i + 1)); done > bytes.bin
{ cat bytes.bin bytes.bin bytes.bin bytes.bin; head -c 7168 /dev/urandom; } > plain.bin

# 1. --help and --version: standard output, exit code 0, nothing on error.
for form in "--help" "-h" "encrypt --help" "decrypt --key 00 --version"; do
  run $form
  case "$form" in
    *--version) [ $rc -eq 0 ] && [ "$(head -n 1 out.txt)" = "zelcrypt $version" ] && [ ! -s err.txt ] ;;
    *) [ $rc -eq 0 ] && grep -q '^usage:' out.txt && [ ! -s err.txt ] ;;
  esac
  check $? "$form: exit $rc, $(head -c 200 out.txt) / $(head -c 200 err.txt)"
done
run --help
for code in 0 1 2 3 4; do
  [ "$(grep -c "^  $code  " out.txt)" -eq 1 ]; check $? "--help lists exit code $code once"
done
for option in --block --key-size --key --key-file --generate-key --key-out --iv --iv-file \
              --iv-out --out --help --version; do
  grep -qE -- "^  (-h, )?$option( |\$)" out.txt; check $? "--help describes $option"
done

# 2. Usage errors: exit code 2, the message on one line and GNU's hint on
#    the next, nothing written. Each line: the arguments | the message.
printf '%s' "$key128" | xxd -r -p > key128.bin
head -c 40 /dev/urandom > key40.bin
head -c 65 /dev/urandom > key65.bin
cp plain.bin data.bin
while IFS='|' read -r args message; do
  before=$(ls | sort | tr '\n' ' ')
  run $args
  [ $rc -eq 2 ] && [ "$(head -n 1 err.txt)" = "zelcrypt: $message" ] && [ ! -s out.txt ] &&
    [ "$(sed -n 2p err.txt)" = "Try 'zelcrypt --help' for more information." ] &&
    [ "$(wc -l < err.txt)" -eq 2 ] &&
    cmp -s plain.bin data.bin && [ "$(ls | sort | tr '\n' ' ')" = "$before" ]
  check $? "usage error '$args': exit $rc, $(cat err.txt)"
done <<EOF_CASES
|no command given
--frobnicate|unknown command '--frobnicate' (use encrypt or decrypt)
encrypt --key $key128 --frob data.bin|unrecognized option '--frob'
encrypt --ke=$key128 data.bin|option '--ke' is ambiguous; possibilities: '--key-size' '--key' '--key-file' '--key-out'
encrypt --gen=1 data.bin|option '--generate-key' doesn't allow an argument
encrypt --key=$key128 --out= data.bin|the file name of --out is empty
encrypt --key $key128 data.bin --out|option '--out' requires an argument
encrypt --bl=64 --key $key128 data.bin|--block must be 128, 192 or 256, not '64'
encrypt --block 64 --key $key128 data.bin|--block must be 128, 192 or 256, not '64'
encrypt --key 00 data.bin|the key has 1 bytes; give 16, 24 or 32 (a 128-, 192- or 256-bit key)
encrypt --key-file key40.bin data.bin|the key has 40 bytes; give 16, 24 or 32 (a 128-, 192- or 256-bit key)
encrypt --key-file key65.bin data.bin|'key65.bin' has more than 64 bytes: it holds no key or vector
encrypt --key-file key128.bin --key-size 256 data.bin|the key has 16 bytes; a 256-bit key needs 32
decrypt --key $key128 --iv $iv128 --block 192 data.bin|the vector has 16 bytes; 192-bit blocks need 24
encrypt --key $key128 --key-out k.bin data.bin|--key-out writes a generated key: use it with --generate-key
encrypt --generate-key --key-out data.bin data.bin|--key-out must name a file of its own, not the data's
encrypt --key $key128 --iv-out - data.bin|--iv-out takes a file: standard input and output carry the data
EOF_CASES

# 2b. GNU forms: a value after '=' and an unambiguous prefix of a long option
#     do what the whole option with its value does.
zel encrypt --key=$key256 --iv-o=gnu.iv --o=gnu.enc plain.bin > out.raw 2> err.raw
rc=$?
[ $rc -eq 0 ] && [ ! -s out.raw ] && [ ! -s err.raw ] &&
  openssl enc -d -aes-256-cbc -nopad -K $key256 -iv "$(hex gnu.iv)" -in gnu.enc | cmp -s - plain.bin
check $? "encrypt --key=HEX --iv-o=FILE --o=FILE: exit $rc, $(cat err.raw)"
zel decrypt --key=$key256 --iv-f gnu.iv --ou=- gnu.enc | cmp -s - plain.bin
check $? "decrypt --key=HEX --iv-f FILE --ou=-"
zel encrypt --bl 256 --key-s=192 --gen --key-o gnu.key --iv-out=gnu256.iv --out gnu256.enc plain.bin \
  > out.raw 2> err.raw
rc=$?
[ $rc -eq 0 ] && [ "$(wc -c < gnu.key)" -eq 24 ] && [ "$(wc -c < gnu256.iv)" -eq 32 ] &&
  zel decrypt --block=256 --key-file=gnu.key --iv-file=gnu256.iv --out=- gnu256.enc | cmp -s - plain.bin
check $? "256-bit blocks, a 192-bit generated key, every option abbreviated or with '=': exit $rc, $(cat err.raw)"
for form in --he --h --vers; do
  run $form
  [ $rc -eq 0 ] && [ ! -s err.txt ] && { grep -q '^usage:' out.txt || [ "$(head -n 1 out.txt)" = "zelcrypt $version" ]; }
  check $? "$form: exit $rc, $(head -n 1 out.txt)"
done
run --version
[ "$(sed -n 2p out.txt)" = "Copyright (C) 2026 the ZelLib developers." ] &&
  [ "$(sed -n 3p out.txt)" = "License: proprietary. The terms are those under which the ZelLib product was supplied to you." ]
check $? "--version gives the copyright and the licence: $(cat out.txt)"

# 3. Refused input: exit code 3, the code and what to do, nothing written.
head -c 17 /dev/urandom > odd.bin
: > empty.bin
head -c 40 /dev/urandom > forty.bin
# Sparse files past 4 GiB, refused by their sizes before anything is read:
# 2^32 + 17 bytes is not whole blocks of any size; 2^32 + 16 is whole
# 128-bit blocks, not whole 256-bit ones.
truncate -s 4294967313 huge.bin
truncate -s 4294967312 huge256.bin
while IFS='|' read -r args file message; do
  before=$(fingerprint "$file")
  run $args
  [ $rc -eq 3 ] && grep -qF -- "$message" err.txt && [ ! -s out.txt ] &&
    [ "$(fingerprint "$file")" = "$before" ] &&
    ! ls -a | grep -q "^$file.zelcrypt-" && [ ! -e never.out ]
  check $? "refused '$args': exit $rc, $(cat err.txt)"
done <<EOF_CASES
encrypt --key $key256 odd.bin|odd.bin|ERR_BAD_LENGTH (0x24400001): the data must be a non-zero whole number of blocks (16, 24 or 32 bytes for 128-, 192- or 256-bit blocks): the format has no padding, so pad the file yourself before encrypting. The file was not changed.
encrypt --key $key256 --out never.out empty.bin|empty.bin|encrypt failed for 'empty.bin' (0 bytes): ERR_BAD_LENGTH (0x24400001)
decrypt --key $key128 --iv $iv128 --out never.out forty.bin|forty.bin|decrypt failed for 'forty.bin' (40 bytes): ERR_BAD_CIPHER_LENGTH (0x24400020)
encrypt --key $key128 huge.bin|huge.bin|encrypt failed for 'huge.bin' (4294967313 bytes): ERR_BAD_LENGTH (0x24400001)
decrypt --block 256 --key $key128 --iv $iv256 --out never.out huge256.bin|huge256.bin|decrypt failed for 'huge256.bin' (4294967312 bytes): ERR_BAD_CIPHER_LENGTH (0x24400020)
EOF_CASES
cat odd.bin | zel encrypt --key $key256 - > out.raw 2> err.raw
rc=$?
[ $rc -eq 3 ] && [ ! -s out.raw ] &&
  grep -qF "encrypt failed for standard input (17 bytes): ERR_BAD_LENGTH" err.raw &&
  grep -qF "Nothing was written." err.raw
check $? "17 bytes through a pipe: exit $rc, $(cat err.raw)"

# 4. I/O failures: exit code 4 with the system's reason; the input as it
#    was, no output, and an existing key or vector file left exactly as it
#    was. (The vector may have been printed: it is printed before the output
#    is written, so that a file is never replaced without it.)
echo "an old key" > old.key
echo "an old vector" > old.iv
cp plain.bin data.bin
while IFS='|' read -r args message; do
  run $args
  [ $rc -eq 4 ] && grep -qF -- "$message" err.txt && ! grep -q '^key' out.txt &&
    cmp -s plain.bin data.bin &&
    [ "$(cat old.key)" = "an old key" ] && [ "$(cat old.iv)" = "an old vector" ] &&
    [ ! -e never.out ] && [ ! -e never.key ] && [ ! -e never.iv ]
  check $? "I/O failure '$args': exit $rc, $(cat err.txt)"
done <<EOF_CASES
encrypt --key $key128 missing.bin|cannot open 'missing.bin' (system error 2
encrypt --key-file missing.key data.bin|cannot open 'missing.key' (system error 2
encrypt --key $key128 --out no/such/folder.bin data.bin|cannot create a new file in the folder of 'no/such/folder.bin' (system error
encrypt --generate-key --key-out old.key --iv-out never.iv --out never.out data.bin|'old.key' exists; zelcrypt writes only new files here and leaves it as it is
encrypt --generate-key --key-out never.key --iv-out old.iv --out never.out data.bin|'old.iv' exists; zelcrypt writes only new files here
EOF_CASES

# 5. Pipes: the data through standard input and output, byte for byte; the
#    vector (and a generated key) on standard error only.
cat plain.bin | zel encrypt --key $key256 - 2> err.raw | cat > piped.enc
rc=$?
iv=$(tr -d '\r' < err.raw | sed -n 's/^iv \([0-9a-f]*\)$/\1/p')
[ $rc -eq 0 ] && [ ${#iv} -eq 32 ] && [ "$(tr -d '\r' < err.raw | wc -l)" -eq 1 ] &&
  [ "$(wc -c < piped.enc)" -eq "$(wc -c < plain.bin)" ] && ! cmp -s plain.bin piped.enc
check $? "encrypt in a pipe: exit $rc, $(cat err.raw)"
openssl enc -d -aes-256-cbc -nopad -K $key256 -iv "$iv" -in piped.enc | cmp -s - plain.bin
check $? "openssl reads what went through the pipe as AES-256-CBC"
cat piped.enc | zel decrypt --key $key256 --iv "$iv" - 2> err.raw | cat > piped.bin
cmp -s piped.bin plain.bin && [ ! -s err.raw ]
check $? "decrypt in a pipe: $(cat err.raw)"

cat plain.bin | zel encrypt --block 256 --key-size 192 --generate-key - --out - 2> err.raw | cat > gen.enc
tr -d '\r' < err.raw > err.txt
iv=$(sed -n 's/^iv //p' err.txt)
key=$(sed -n 's/^key //p' err.txt)
[ ${#iv} -eq 64 ] && [ ${#key} -eq 48 ] && [ "$(wc -l < err.txt)" -eq 2 ] &&
  [ "$(wc -c < gen.enc)" -eq "$(wc -c < plain.bin)" ]
check $? "a generated key in a pipe goes to standard error: $(cat err.txt)"
cat gen.enc | zel decrypt --block 256 --key "$key" --iv "$iv" - | cmp -s - plain.bin
check $? "what a generated key encrypted in a pipe decrypts"

cp plain.bin data.bin
zel encrypt --key $key128 --out - data.bin 2> err.raw | cat > tostdout.enc
iv=$(tr -d '\r' < err.raw | sed -n 's/^iv //p')
cmp -s plain.bin data.bin && [ ${#iv} -eq 32 ] &&
  openssl enc -d -aes-128-cbc -nopad -K $key128 -iv "$iv" -in tostdout.enc | cmp -s - plain.bin
check $? "a file to standard output: the file stays, the vector on standard error"
cat plain.bin | zel encrypt --key $key128 - --out fromstdin.enc > out.raw 2> err.raw
iv=$(tr -d '\r' < out.raw | sed -n 's/^iv //p')
[ ${#iv} -eq 32 ] && [ ! -s err.raw ] &&
  openssl enc -d -aes-128-cbc -nopad -K $key128 -iv "$iv" -in fromstdin.enc | cmp -s - plain.bin
check $? "standard input to a file: the vector on standard output"
zel decrypt --key $key128 --iv "$iv" - < fromstdin.enc > redirected.bin
cmp -s redirected.bin plain.bin
check $? "standard input redirected from a file, not a pipe"

# 6. --key-out and --iv-out: the key and vector in new files, nothing
#    printed; on Linux the key file is 0600 whatever the umask.
(umask 000 && zel encrypt --generate-key --key-out gen.key --iv-out gen.iv --out gen2.enc plain.bin \
  > out.raw 2> err.raw)
rc=$?
[ $rc -eq 0 ] && [ ! -s out.raw ] && [ ! -s err.raw ] && [ -f gen.key ] && [ -f gen.iv ] &&
  [ "$(wc -c < gen.key)" -eq 32 ] && [ "$(wc -c < gen.iv)" -eq 16 ]
check $? "--key-out and --iv-out: exit $rc, printed '$(cat out.raw err.raw)'"
zel decrypt --key-file gen.key --iv-file gen.iv --out - gen2.enc | cmp -s - plain.bin
check $? "the key and vector files decrypt what they encrypted"
openssl enc -d -aes-256-cbc -nopad -K "$(hex gen.key)" -iv "$(hex gen.iv)" -in gen2.enc |
  cmp -s - plain.bin
check $? "openssl reads the raw key and vector files"
zel encrypt --generate-key --key-size 128 --key-out gen128.key --out gen3.enc plain.bin > out.raw
[ -f gen128.key ] && [ "$(wc -c < gen128.key)" -eq 16 ] && [ "$(tr -d '\r' < out.raw | grep -c '^iv ')" -eq 1 ] &&
  ! grep -q '^key' out.raw
check $? "--key-out alone: the vector is still printed, the key is not"
if [ "$windows" = 0 ]; then
  [ "$(stat -c %a gen.key)" = 600 ] && [ "$(stat -c %a gen.iv)" = 666 ]
  check $? "under umask 000 the key file is $(stat -c %a gen.key), the vector file $(stat -c %a gen.iv)"
  ln -s "$work/planted" planted.key
  run encrypt --generate-key --key-out planted.key --out never.out plain.bin
  [ $rc -eq 4 ] && [ ! -e planted ] && [ ! -e never.out ] && grep -q "'planted.key' exists" err.txt
  check $? "a dangling link as --key-out: exit $rc, $(cat err.txt)"
  cp plain.bin private.bin && chmod 640 private.bin
  zel encrypt --key $key128 private.bin > /dev/null
  [ "$(stat -c %a private.bin)" = 640 ] && ! cmp -s private.bin plain.bin
  check $? "a file encrypted in place keeps its mode: $(stat -c %a private.bin)"
fi

# A path longer than Windows' MAX_PATH, 260 characters.
long=$(printf '%0120d' 0 | tr 0 a)
long=$long/$long/$long

# 7. In place means the file the user named, whatever name reaches it, and
#    every file of a run is a file of its own. Each case runs in a folder of
#    its own, made by its setup; a case is for both systems, or for the one
#    that has the feature (Wine runs on the Linux file system: its links are
#    the system's links, made here with ln). Each line:
#    systems | setup | the arguments | exit code | the message ("" if none) | the check
in_place_cases() {
  cat <<EOF_CASES
both|a_symbolic_link|encrypt --key $key128 link.bin|0||link_kept_and_target_encrypted
both|a_chain_of_links|encrypt --key $key128 link.bin|0||link_kept_and_target_encrypted
both|two_hard_links|encrypt --key $key128 data.bin|2|'data.bin' has 2 links; write the result elsewhere with --out|both_names_plain
both|two_hard_links|encrypt --key $key128 --out data.bin data.bin|2|'data.bin' has 2 links; write the result elsewhere with --out|both_names_plain
both|two_hard_links|encrypt --key $key128 --out ./other.bin data.bin|2|'data.bin' has 2 links; write the result elsewhere with --out|both_names_plain
both|a_planted_temporary|encrypt --key $key128 data.bin|0||planted_temporary_kept
both|a_planted_link_as_temporary|encrypt --key $key128 data.bin|0||planted_link_not_followed
linux|a_file_of_another_owner|encrypt --key $key128 data.bin|0||owner_group_and_mode_kept
windows|an_explicit_acl|decrypt --key $key128 --iv $iv128 data.bin|0||acl_kept
both|key_files|encrypt --key-file k.bin --out k.bin data.bin|2|--key-file must name a file of its own, not the data's|nothing_changed
both|key_files|encrypt --key-file ./k.bin --out k.bin data.bin|2|--key-file must name a file of its own, not the data's|nothing_changed
both|key_files|encrypt --key-file k.bin --out k2.bin data.bin|2|--key-file must name a file of its own, not the data's|nothing_changed
both|key_files|encrypt --key-file here/k.bin data.bin --out k.bin|2|--key-file must name a file of its own, not the data's|nothing_changed
both|key_files|decrypt --key $key128 --iv-file v.bin --out v.bin data.bin|2|--iv-file must name a file of its own, not the data's|nothing_changed
both|key_files|decrypt --key-file k.bin --iv-file k2.bin data.bin|2|--key-file and --iv-file must name two files|nothing_changed
both|key_files|encrypt --generate-key --key-out ./new.key --out new.key data.bin|2|--key-out must name a file of its own, not the data's|nothing_changed
both|key_files|encrypt --generate-key --key-out here/new.key --iv-out new.key data.bin|2|--key-out and --iv-out must name two files|nothing_changed
both|a_hard_link_of_the_data|encrypt --key $key128 --iv-out d2.bin data.bin|2|--iv-out must name a file of its own, not the data's|nothing_changed
linux|a_file_to_flush|encrypt --key $key128 data.bin|0||folder_flushed_after_the_rename
windows|the_data|encrypt --generate-key --key-out NUL --iv-out new.iv data.bin|2|--key-out 'NUL' is not a file on a disk but a device or a pipe: name a new file|nothing_changed
windows|the_data|encrypt --key $key128 --iv-out CON data.bin|2|--iv-out 'CON' is not a file on a disk but a device or a pipe: name a new file|nothing_changed
windows|the_data|encrypt --key $key128 --iv-out \\\\.\pipe\zelcrypt --out new.bin data.bin|2|--iv-out '\\\\.\pipe\zelcrypt' is not a file on a disk but a device or a pipe: name a new file|nothing_changed
windows|the_data|encrypt --generate-key --key-out data.bin:key data.bin|2|--key-out 'data.bin:key' names a data stream of 'data.bin', not a file of its own: name a new file|nothing_changed
windows|the_data|encrypt --key $key128 --iv-out new.bin:iv --out new.bin data.bin|2|--iv-out 'new.bin:iv' names a data stream of 'new.bin', not a file of its own: name a new file|nothing_changed
windows|a_long_path|encrypt --key $key128 --out $long/old.bin data.bin|4|cannot replace '$long/old.bin', whose path is too long: give a shorter one (system error 234: More data available)|long_path_kept
EOF_CASES
}

copy_plain() { cp "$work/plain.bin" "$1"; }
a_symbolic_link() { mkdir sub && copy_plain sub/data.bin && ln -s sub/data.bin link.bin; }
a_chain_of_links() { mkdir sub && copy_plain sub/data.bin && ln -s data.bin sub/first && ln -s sub/first link.bin; }
two_hard_links() { copy_plain data.bin && ln data.bin other.bin; }
a_planted_temporary() { copy_plain data.bin && echo planted > data.bin.zelcrypt-tmp; }
a_planted_link_as_temporary() { copy_plain data.bin && echo victim > victim.txt && ln -s victim.txt data.bin.zelcrypt-tmp; }
a_file_of_another_owner() { copy_plain data.bin && chown nobody:nogroup data.bin && chmod 604 data.bin; }
an_explicit_acl() {
  openssl enc -aes-128-cbc -nopad -K $key128 -iv $iv128 -in "$work/plain.bin" -out data.bin &&
    $acl_command set data.bin > /dev/null && $acl_command show data.bin > acl.before
}
key_files() {
  copy_plain data.bin && cp "$work/key128.bin" k.bin && ln k.bin k2.bin &&
    printf '%s' "$iv128" | xxd -r -p > v.bin && ln -s . here
}
a_hard_link_of_the_data() { copy_plain data.bin && ln data.bin d2.bin; }
a_file_to_flush() { copy_plain data.bin; }
the_data() { copy_plain data.bin; }
a_long_path() { copy_plain data.bin && mkdir -p "$long" && copy_plain "$long/old.bin"; }

# encrypted FILE: FILE holds plain.bin encrypted under key128 with the vector
# that the run printed.
encrypted() {
  iv=$(sed -n 's/^iv //p' out.txt)
  [ ${#iv} -eq 32 ] && openssl enc -d -aes-128-cbc -nopad -K $key128 -iv "$iv" -in "$1" |
    cmp -s - "$work/plain.bin"
}
no_temporaries() { ! ls -a . "$@" | grep -q 'zelcrypt-'; }
only_the_planted_temporary() { [ "$(ls -a | grep 'zelcrypt-')" = data.bin.zelcrypt-tmp ]; }
link_kept_and_target_encrypted() {
  [ -L link.bin ] && [ "$(readlink link.bin)" = "$link_before" ] && encrypted sub/data.bin &&
    no_temporaries sub
}
both_names_plain() {
  cmp -s data.bin "$work/plain.bin" && [ "$(stat -c %i data.bin)" = "$(stat -c %i other.bin)" ] &&
    [ "$(stat -c %h data.bin)" = 2 ] && no_temporaries
}
planted_temporary_kept() {
  [ "$(cat data.bin.zelcrypt-tmp)" = planted ] && encrypted data.bin && only_the_planted_temporary
}
planted_link_not_followed() {
  [ "$(cat victim.txt)" = victim ] && [ -L data.bin.zelcrypt-tmp ] && encrypted data.bin &&
    only_the_planted_temporary
}
owner_group_and_mode_kept() {
  [ "$(stat -c '%U:%G %a' data.bin)" = "nobody:nogroup 604" ] && encrypted data.bin && no_temporaries
}
acl_kept() {
  $acl_command show data.bin > acl.after && cmp -s acl.before acl.after && ! grep -q ';WD)' acl.after &&
    cmp -s data.bin "$work/plain.bin" && no_temporaries
}
listing() { ls -a | grep -v '^\(out\|err\)\.\(raw\|txt\)$' | sort | tr '\n' ' '; }
nothing_changed() {
  cmp -s data.bin "$work/plain.bin" && { [ ! -e k.bin ] || cmp -s k.bin "$work/key128.bin"; } &&
    [ "$(listing)" = "$listing_before" ]
}
long_path_kept() {
  cmp -s "$long/old.bin" "$work/plain.bin" && no_temporaries "$long" && nothing_changed
}
# The folder that holds the rename is flushed after it, so that a power
# loss cannot bring the old entry back.
folder_flushed_after_the_rename() {
  sed -n '/rename/,$p' trace.txt | grep -q "^[0-9]* *f\(data\)\?sync([0-9]*<$PWD>)" && encrypted data.bin
}

acl_command=
if [ "$windows" = 1 ]; then
  cp "${3:?the Windows tool is checked with file_acl.exe}" "$work/windows/file_acl.exe"
  acl_command="$src/tools/wine-run $work/windows/file_acl.exe"
fi
in_place_cases > cases.txt
n=0
while IFS='|' read -r systems setup args code message verify; do
  n=$((n + 1))
  case "$systems" in
    linux) [ "$windows" = 0 ] || continue ;;
    windows) [ "$windows" = 1 ] || continue ;;
  esac
  if [ "$setup" = a_file_of_another_owner ] && [ "$(id -u)" != 0 ]; then
    echo "skipped (not root): $setup"
    continue
  fi
  if [ "$verify" = folder_flushed_after_the_rename ] && ! command -v strace > /dev/null; then
    echo "skipped (no strace): $setup"
    continue
  fi
  mkdir "$work/case$n" && cd "$work/case$n" && $setup
  check $? "setup $setup"
  link_before=$(readlink link.bin 2>/dev/null)
  listing_before=$(listing)
  if [ "$verify" = folder_flushed_after_the_rename ]; then
    # (LeakSanitizer cannot run under a tracer.)
    ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o trace.txt \
      $zel_command $args > out.raw 2> err.raw
    rc=$?
    tr -d '\r' < out.raw > out.txt
    tr -d '\r' < err.raw > err.txt
  else
    run $args
  fi
  [ $rc -eq "$code" ] && { [ -z "$message" ] || [ "$(head -n 1 err.txt)" = "zelcrypt: $message" ]; } &&
    $verify
  check $? "in place, $setup, '$args': exit $rc, $(head -n 1 err.txt)"
  cd "$work"
done < cases.txt

# 7b. In place, a file that another process changes during the run is not
#     replaced: exit code 4, the file as that process left it, no temporary
#     file. strace stops the tool after its first flush, that of the new
#     file, which comes after the last read and before the move; the change
#     is made there, and the tool goes on. Wine's processes flush the same
#     way. With --out the input is only read: a change to it is no reason
#     to stop. The same stop shows what other users read of the command
#     line (Linux). Each line:
#     systems | the arguments | the change | exit code | the message ("" if none) | the check
changed_cases() {
  cat <<EOF_CASES
both|encrypt --key $key128 data.bin|append|4|'data.bin' changed during the run: its size went from 8192 to 8197 bytes. Nothing was replaced, and the result was not kept.|appended_kept
both|decrypt --key $key128 --iv $iv128 data.bin|save_a_new_version|4|'data.bin' changed during the run: another file has its name now. Nothing was replaced, and the result was not kept.|new_version_kept
both|encrypt --key $key128 data.bin|swap_for_a_link|4|'data.bin' changed during the run: another file has its name now. Nothing was replaced, and the result was not kept.|link_and_files_kept
both|encrypt --key $key128 --out data.bin ./data.bin|link_a_second_name|4|'data.bin' changed during the run: it has 2 names (hard links) now. Nothing was replaced, and the result was not kept.|both_names_plain
both|encrypt --key $key128 --out other.bin data.bin|append|0||other_encrypted
linux|encrypt --key $key128 data.bin|read_the_command_line|0||key_hidden_and_data_encrypted
linux|encrypt --key=$key128 data.bin|read_the_command_line|0||key_hidden_and_data_encrypted
EOF_CASES
}
append() { printf 'more\n' >> data.bin; }
save_a_new_version() { echo "the editor's new version" > data.bin.new && mv data.bin.new data.bin; }
swap_for_a_link() { echo victim > victim.txt && mv data.bin moved.bin && ln -s victim.txt data.bin; }
link_a_second_name() { ln data.bin other.bin; }
read_the_command_line() { tr '\0' ' ' < /proc/$stopped/cmdline > command_line.txt; }
appended_kept() { { cat "$work/plain.bin"; printf 'more\n'; } | cmp -s - data.bin && no_temporaries; }
new_version_kept() { [ "$(cat data.bin)" = "the editor's new version" ] && no_temporaries; }
link_and_files_kept() {
  [ "$(readlink data.bin)" = victim.txt ] && [ "$(cat victim.txt)" = victim ] &&
    cmp -s moved.bin "$work/plain.bin" && no_temporaries
}
other_encrypted() {
  encrypted other.bin && { cat "$work/plain.bin"; printf 'more\n'; } | cmp -s - data.bin
}
key_hidden_and_data_encrypted() {
  ! grep -q "$key128" command_line.txt &&
    grep -q -- "--key[ =]xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx data.bin $" command_line.txt &&
    encrypted data.bin
}

# stopped_run CHANGE ARGS...: as run ARGS, with the tool stopped after its
# first flush while CHANGE runs, $stopped its process. False if it never
# stopped there.
stopped_run() {
  change=$1
  shift
  : > "$work/trace.txt"
  ASAN_OPTIONS=detect_leaks=0 timeout 120 strace -f -qq -o "$work/trace.txt" -e trace=fsync \
    -e inject=fsync:signal=SIGSTOP:when=1 $zel_command "$@" > out.raw 2> err.raw &
  tracer=$!
  stopped=
  while [ -z "$stopped" ] && kill -0 $tracer 2> /dev/null; do
    stopped=$(sed -n 's/^\([0-9]*\) *--- stopped by SIGSTOP ---$/\1/p' "$work/trace.txt" | head -n 1)
    [ -n "$stopped" ] || sleep 0.05
  done
  [ -n "$stopped" ] && { $change; kill -CONT "$stopped"; }
  wait $tracer
  rc=$?
  tr -d '\r' < out.raw > out.txt
  tr -d '\r' < err.raw > err.txt
  [ -n "$stopped" ]
}

if command -v strace > /dev/null; then
  changed_cases > cases.txt
  while IFS='|' read -r systems args change code message verify; do
    n=$((n + 1))
    case "$systems" in
      linux) [ "$windows" = 0 ] || continue ;;
    esac
    mkdir "$work/case$n" && cd "$work/case$n" && copy_plain data.bin
    stopped_run $change $args
    check $? "changed during the run, $change, '$args': the tool never stopped at its flush: $(tail -n 3 "$work/trace.txt")"
    [ $rc -eq "$code" ] && { [ -z "$message" ] || [ "$(head -n 1 err.txt)" = "zelcrypt: $message" ]; } &&
      $verify
    check $? "changed during the run, $change, '$args': exit $rc, $(head -n 1 err.txt)"
    cd "$work"
  done < cases.txt
else
  check 1 "strace is needed to change a file during a run"
fi

# An interrupted run leaves the file as it was and no temporary file: a
# limit on the size of files smaller than the data ends the process with
# SIGXFSZ while it writes the new file. (On Windows the system removes the
# temporary file when the process ends.)
mkdir "$work/interrupted" && cd "$work/interrupted" && copy_plain data.bin
(ulimit -f 4 && exec $zel_command encrypt --key $key128 data.bin) > out.raw 2> err.raw
rc=$?
[ $rc -gt 128 ] && cmp -s data.bin "$work/plain.bin" && no_temporaries
check $? "interrupted while writing the new file: exit $rc, $(ls -a | tr '\n' ' ') $(head -c 300 err.raw)"
cd "$work"

# Another user's file that this user may write but not own: the new file
# could not have its owner, so the file is left as it was (exit code 4)
# rather than replaced by one that this user owns.
if [ "$windows" = 0 ] && [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  chmod 711 "$work" && mkdir -m 777 "$work/foreign" && cd "$work/foreign" && copy_plain data.bin &&
    chmod 666 data.bin
  setpriv --reuid=nobody --regid=nogroup --clear-groups $zel_command encrypt --key $key128 data.bin \
    > out.raw 2> err.raw
  rc=$?
  [ $rc -eq 4 ] && [ "$(head -n 1 err.raw)" = "zelcrypt: cannot give the new file the owner and group of 'data.bin' (system error 1: Operation not permitted)" ] &&
    cmp -s data.bin "$work/plain.bin" && [ "$(stat -c %U data.bin)" = root ] && no_temporaries
  check $? "another user's file: exit $rc, $(head -n 1 err.raw)"
  cd "$work"
fi

# 8. Input of any length streams through buffers of a few MiB (the size
#    --help gives), each chunk chained from the one before: the output is
#    what one call over the whole input gives, as openssl enc shows for AES.
#    The runs past 4 GiB go through pipes and into checksums, not the disk.
mkdir "$work/streams" && cd "$work/streams"
run --help
buffer=$(($(sed -n 's/.* buffers of \([0-9]*\) MiB.*/\1/p' out.txt) * 1048576))
[ "$buffer" -gt 0 ]; check $? "--help gives the buffers' size: $(grep -i buffer out.txt)"
long() { timeout 600 $zel_command "$@"; }
aes() { openssl enc -aes-128-cbc -nopad -K $key128 "$@"; }

head -c $((2 * buffer + 4096 + 48)) /dev/urandom > long.bin
cp long.bin data.bin
run encrypt --key $key128 data.bin
iv=$(sed -n 's/^iv //p' out.txt)
[ $rc -eq 0 ] && aes -d -iv "$iv" -in data.bin | cmp -s - long.bin
check $? "more than two buffers encrypted in place: exit $rc, $(cat err.txt)"
run decrypt --key $key128 --iv "$iv" data.bin
[ $rc -eq 0 ] && cmp -s data.bin long.bin && no_temporaries
check $? "and decrypted in place: exit $rc, $(cat err.txt)"

# Standard input that ends in a partial block after more than one buffer:
# its whole blocks are written, then exit code 3. To a file, nothing is
# kept, nor the key files that would belong to it; to standard output, the
# key files stay with the data that went out.
head -c $((2 * buffer + 21)) long.bin > ragged.bin
whole=$((2 * buffer + 16))
head -c $whole ragged.bin > ragged.whole
cat ragged.bin | zel encrypt --generate-key --key-out kept.key --iv-out kept.iv - > ragged.out \
  2> err.raw
rc=$?
tr -d '\r' < err.raw > err.txt
[ $rc -eq 3 ] && [ "$(wc -c < ragged.out)" -eq $whole ] &&
  [ "$(head -n 1 err.txt)" = "zelcrypt: encrypt failed for standard input ($((whole + 5)) bytes): ERR_BAD_LENGTH (0x24400001): the data must be a non-zero whole number of blocks (16, 24 or 32 bytes for 128-, 192- or 256-bit blocks): the format has no padding, so pad the file yourself before encrypting. The first $whole bytes of the result were written." ] &&
  openssl enc -d -aes-256-cbc -nopad -K "$(hex kept.key)" -iv "$(hex kept.iv)" -in ragged.out |
  cmp -s - ragged.whole
check $? "a long standard input with a partial last block, to standard output: exit $rc, $(cat err.txt)"
cat ragged.bin | zel encrypt --generate-key --key-out lost.key --out ragged.enc - > out.raw 2> err.raw
rc=$?
[ $rc -eq 3 ] && grep -qF "($((whole + 5)) bytes)" err.raw && grep -qF "Nothing was written." err.raw &&
  [ ! -e ragged.enc ] && [ ! -e lost.key ] && no_temporaries
check $? "the same to a file: exit $rc, $(ls) $(cat err.raw)"

# Past 4 GiB (2^32 + 48 bytes, sparse): decrypted from standard input, a
# stream, and encrypted from the file, whose size is known; openssl gives
# the same bytes. Encryption's vector is read off standard error, which the
# tool writes before its first byte of data.
truncate -s 4294967344 past.bin
cat past.bin | long decrypt --key $key128 --iv $iv128 - | cksum > tool.sum &
aes -d -iv $iv128 -in past.bin | cksum > openssl.sum
wait
[ "$(cat tool.sum)" = "$(cat openssl.sum)" ]
check $? "past 4 GiB decrypted from standard input: $(cat tool.sum) against openssl's $(cat openssl.sum)"
mkfifo lines
long encrypt --key $key128 --out - past.bin 2> lines | cksum > tool.sum &
exec 3< lines
iv=
while IFS= read -r line <&3; do
  case $line in iv\ *) iv=$(echo "${line#iv }" | tr -d '\r'); break ;; esac
done
aes -iv "${iv:-none}" -in past.bin | cksum > openssl.sum
wait
exec 3<&-
[ "$(cat tool.sum)" = "$(cat openssl.sum)" ]
check $? "past 4 GiB encrypted from a file: $(cat tool.sum) against openssl's $(cat openssl.sum)"
rm -f past.bin

# A 32-bit process streams, in place, a file it could never hold.
if [ "$windows" = 1 ] && [ "$windows_bits" = 32 ]; then
  truncate -s 3000000000 big.bin
  truncate -s 3000000000 zeros.bin
  long encrypt --key $key128 big.bin > out.raw 2> err.raw
  rc=$?
  iv=$(tr -d '\r' < out.raw | sed -n 's/^iv //p')
  [ $rc -eq 0 ] && aes -d -iv "$iv" -in big.bin | cmp -s - zeros.bin
  check $? "a 3 GB file in place under Wine (32-bit): exit $rc, $(cat err.raw)"
  rm -f big.bin zeros.bin
fi
cd "$work"

finish
