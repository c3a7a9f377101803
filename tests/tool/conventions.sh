#!/bin/sh
# The command-line conventions of zelcrypt, the same for zelcrypt.exe under
# Wine and for the Linux binary: --help and --version on standard output
# with exit code 0; one exit code per class of failure, each with its
# message and nothing written; "-" for standard input and output in a pipe,
# bytes carried as they are, with the vector and a generated key on
# standard error; --key-out and --iv-out files that are new, and on Linux a
# key file that only its owner reads.
# Usage: conventions.sh TOOL SOURCE_DIR
set -u
src=$2
. "$src/tests/tool/checks.sh"
use_tool "$1"
cd "$work"

version=$(product_version)
key128=2b7e151628aed2a6abf7158809cf4f3c
key256=603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4
iv128=000102030405060708090a0b0c0d0e0f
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

# 2. Usage errors: exit code 2, the message, nothing written. Each line:
#    the arguments | the start of the message.
printf '%s' "$key128" | xxd -r -p > key128.bin
head -c 40 /dev/urandom > key40.bin
head -c 65 /dev/urandom > key65.bin
cp plain.bin data.bin
while IFS='|' read -r args message; do
  before=$(ls | sort | tr '\n' ' ')
  run $args
  [ $rc -eq 2 ] && [ "$(head -n 1 err.txt)" = "zelcrypt: $message" ] && [ ! -s out.txt ] &&
    cmp -s plain.bin data.bin && [ "$(ls | sort | tr '\n' ' ')" = "$before" ]
  check $? "usage error '$args': exit $rc, $(head -n 1 err.txt)"
done <<EOF_CASES
|no command given
--frobnicate|unknown command '--frobnicate' (use encrypt or decrypt, or see --help)
encrypt --key $key128 --frob data.bin|unknown option --frob (see --help)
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

# 3. Refused input: exit code 3, the code and what to do, nothing written.
head -c 17 /dev/urandom > odd.bin
: > empty.bin
head -c 40 /dev/urandom > forty.bin
truncate -s 4294967281 huge.bin      # sparse: one byte more than 128-bit blocks allow
truncate -s 4294967265 huge256.bin   # one byte more than 256-bit blocks allow
while IFS='|' read -r args file message; do
  before=$(fingerprint "$file")
  run $args
  [ $rc -eq 3 ] && grep -qF -- "$message" err.txt && [ ! -s out.txt ] &&
    [ "$(fingerprint "$file")" = "$before" ] &&
    [ ! -e "$file.zelcrypt-tmp" ] && [ ! -e never.out ]
  check $? "refused '$args': exit $rc, $(cat err.txt)"
done <<EOF_CASES
encrypt --key $key256 odd.bin|odd.bin|ERR_BAD_LENGTH (0x24400001): the data must be a non-zero whole number of blocks (16, 24 or 32 bytes for 128-, 192- or 256-bit blocks): the format has no padding, so pad the file yourself before encrypting. The file was not changed.
encrypt --key $key256 --out never.out empty.bin|empty.bin|encrypt failed for 'empty.bin' (0 bytes): ERR_BAD_LENGTH (0x24400001)
decrypt --key $key128 --iv $iv128 --out never.out forty.bin|forty.bin|decrypt failed for 'forty.bin' (40 bytes): ERR_BAD_CIPHER_LENGTH (0x24400020)
encrypt --key $key128 huge.bin|huge.bin|'huge.bin' is longer than 4294967280 bytes, the most that one call takes with 128-bit blocks; nothing was written
encrypt --block 256 --key $key128 --out never.out huge256.bin|huge256.bin|'huge256.bin' is longer than 4294967264 bytes, the most that one call takes with 256-bit blocks
EOF_CASES
cat odd.bin | zel encrypt --key $key256 - > out.raw 2> err.raw
rc=$?
[ $rc -eq 3 ] && [ ! -s out.raw ] &&
  grep -qF "encrypt failed for standard input (17 bytes): ERR_BAD_LENGTH" err.raw &&
  grep -qF "Nothing was written." err.raw
check $? "17 bytes through a pipe: exit $rc, $(cat err.raw)"

# A 32-bit process cannot hold a 3 GB file: zelcrypt.exe says so and exits
# with 1 instead of ending with an uncaught exception. (A 64-bit one holds
# it; what it cannot take is a file longer than one call, above.)
if [ "$windows" = 1 ] && [ "$windows_bits" = 32 ]; then
  truncate -s 3000000000 big.bin
  before=$(fingerprint big.bin)
  run encrypt --key $key128 big.bin
  [ $rc -eq 1 ] && [ "$(cat err.txt)" = "zelcrypt: not enough memory to hold 'big.bin'; nothing was written" ] &&
    [ "$(fingerprint big.bin)" = "$before" ] && [ ! -s out.txt ]
  check $? "a 3 GB file under Wine: exit $rc, $(cat err.txt)"
  rm -f big.bin
fi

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
encrypt --key $key128 --out no/such/folder.bin data.bin|cannot create 'no/such/folder.bin.zelcrypt-tmp' (system error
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

finish
