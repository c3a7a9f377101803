#!/bin/sh
# zelcrypt against OpenSSL: what the tool encrypts, `openssl enc -nopad`
# decrypts, and the other way round; a refused file is left untouched and
# the message names the code and what to do.
# Usage: interop.sh BIN_DIR SOURCE_DIR
set -u
bin=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$bin/zelcrypt.exe" "$bin/ZelLib.dll" .
zelcrypt() { timeout 60 "$src/tools/wine-run" zelcrypt.exe "$@"; }
passed=0 failed=0
check() {
  if [ "$1" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $2"; fi
}

key256=603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4
head -c 4096 /dev/urandom > plain.bin

# 1. zelcrypt encrypts, OpenSSL decrypts.
out=$(zelcrypt encrypt --key $key256 --out cipher.bin plain.bin | tr -d '\r')
iv=$(echo "$out" | sed -n 's/^iv //p')
openssl enc -d -aes-256-cbc -nopad -K $key256 -iv "$iv" -in cipher.bin -out back.bin
cmp -s plain.bin back.bin; check $? "openssl could not decrypt zelcrypt's AES-256-CBC"

# 2. OpenSSL encrypts, zelcrypt decrypts in place (128-bit key given in a file).
key128=2b7e151628aed2a6abf7158809cf4f3c
iv128=000102030405060708090a0b0c0d0e0f
openssl enc -aes-128-cbc -nopad -K $key128 -iv $iv128 -in plain.bin -out inplace.bin
printf '%s' "$key128" | xxd -r -p > key.bin
zelcrypt decrypt --key-file key.bin --iv $iv128 inplace.bin
cmp -s plain.bin inplace.bin; check $? "zelcrypt could not decrypt openssl's AES-128-CBC in place"

# 3. A generated key with 256-bit blocks round-trips through zelcrypt.
cp plain.bin wide.bin
out=$(zelcrypt encrypt --block 256 --generate-key wide.bin | tr -d '\r')
iv=$(echo "$out" | sed -n 's/^iv //p')
key=$(echo "$out" | sed -n 's/^key //p')
[ ${#iv} -eq 64 ] && [ ${#key} -eq 64 ] && ! cmp -s plain.bin wide.bin; check $? "generate-key output"
zelcrypt decrypt --block 256 --key "$key" --iv "$iv" wide.bin
cmp -s plain.bin wide.bin; check $? "generated-key round trip"

# 4. A file that is not whole blocks is refused and left as it was.
head -c 17 /dev/urandom > odd.bin
before=$(sha256sum odd.bin)
if zelcrypt encrypt --key $key256 odd.bin 2> err.txt; then check 1 "odd length accepted"; fi
grep -q 'ERR_BAD_LENGTH (0x24400001)' err.txt && grep -q 'no padding' err.txt
check $? "odd length message: $(cat err.txt)"
[ "$(sha256sum odd.bin)" = "$before" ] && ! ls -a | grep -q "^odd.bin.zelcrypt-"; check $? "odd file changed"

# 5. Bad options are refused before anything is read.
if zelcrypt decrypt --key 00 --iv $iv128 plain.bin 2> err.txt; then check 1 "short key accepted"; fi
grep -q 'the key has 1 bytes; give 16, 24 or 32' err.txt; check $? "short key message: $(cat err.txt)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
