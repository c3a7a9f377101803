#!/bin/sh
# zelcrypt.exe under Wine and the Linux zelcrypt of the Debian package read
# each other's output, for all nine block and key sizes: through files (a
# given key; a generated key in --key-out and --iv-out files) and through
# pipes, in both directions. Both decrypt the Rijndael proposal's published
# vectors for each size, and with 128-bit blocks OpenSSL reads what both
# write and writes what both read.
# Usage: cross_interop.sh WINDOWS_BIN_DIR DEB SOURCE_DIR
set -u
src=$3
. "$src/tests/tool/checks.sh"
use_tool "$1/zelcrypt.exe"
dpkg -x "$2" "$work/deb" || { echo "cannot unpack $2"; exit 1; }
linux=$work/deb/usr/bin/zelcrypt
cd "$work"

win() { zel "$@"; }
lin() { timeout 60 "$linux" "$@"; }
# printed NAME FILE: the hex after "NAME " in the file of printed lines.
printed() { tr -d '\r' < "$2" | sed -n "s/^$1 \([0-9a-f]*\)\$/\1/p"; }

key_hex=$(head -c 32 /dev/urandom > key.bin && hex key.bin)
vectors=$src/tests/vectors/known_answers.h
# named NAME: the hex string on the line after "NAME[] =" in the header.
named() { sed -n "/ $1\[\] =\$/{n;s/^ *\"\([0-9a-f]*\)\";\$/\1/p;}" "$vectors"; }
rijndael_key=$(named kRijndaelKey)
rijndael_plain=$(named kRijndaelPlaintext)
[ ${#rijndael_key} -eq 64 ] && [ ${#rijndael_plain} -eq 64 ]
check $? "the Rijndael proposal's key and plaintext from $vectors"

for block in 128 192 256; do
  for key_bits in 128 192 256; do
    size="$block-bit blocks, $key_bits-bit key"
    sizes="--block $block --key-size $key_bits"
    key=$(echo "$key_hex" | cut -c 1-$((key_bits / 4)))
    head -c $((block / 8 * 9)) /dev/urandom > plain.bin

    # Files: Windows encrypts with a given key, Linux decrypts, and the
    # other way round with a generated key in files.
    win encrypt $sizes --key "$key" --out w.enc plain.bin > w.out
    w_iv=$(printed iv w.out)
    [ ${#w_iv} -eq $((block / 4)) ] && [ "$(wc -c < w.enc)" -eq "$(wc -c < plain.bin)" ] &&
      ! cmp -s w.enc plain.bin
    check $? "$size: zelcrypt.exe encrypts a file"
    lin decrypt $sizes --key "$key" --iv "$w_iv" --out w.dec w.enc && cmp -s w.dec plain.bin
    check $? "$size: Linux reads the file zelcrypt.exe wrote"

    rm -f l.key l.iv
    lin encrypt $sizes --generate-key --key-out l.key --iv-out l.iv --out l.enc plain.bin &&
      [ "$(wc -c < l.key)" -eq $((key_bits / 8)) ] && ! cmp -s l.enc plain.bin
    check $? "$size: Linux encrypts with a generated key in files"
    win decrypt $sizes --key-file l.key --iv-file l.iv --out l.dec l.enc && cmp -s l.dec plain.bin
    check $? "$size: zelcrypt.exe reads the file and the key files Linux wrote"

    # Pipes: each encrypts standard input to standard output, the other
    # decrypts its standard input to standard output.
    cat plain.bin | win encrypt $sizes --key "$key" - 2> wp.err | cat > wp.enc
    cat wp.enc | lin decrypt $sizes --key "$key" --iv "$(printed iv wp.err)" - | cmp -s - plain.bin
    check $? "$size: zelcrypt.exe | zelcrypt in pipes"
    cat plain.bin | lin encrypt $sizes --key "$key" - 2> lp.err | cat > lp.enc
    cat lp.enc | win decrypt $sizes --key "$key" --iv "$(printed iv lp.err)" - | cat |
      cmp -s - plain.bin
    check $? "$size: zelcrypt | zelcrypt.exe in pipes"

    # The published vector of this size (one block, a zero vector): both
    # tools decrypt it to the published plaintext.
    nb=$((block / 32)) nk=$((key_bits / 32))
    published=$(sed -n "s/^ *{$nb, $nk, \"\([0-9a-f]*\)\"},\$/\1/p" "$vectors")
    echo "$published" | xxd -r -p > kat.enc
    zero_iv=$(printf "%0$((block / 4))d" 0)
    kat_key=$(echo "$rijndael_key" | cut -c 1-$((key_bits / 4)))
    kat_plain=$(echo "$rijndael_plain" | cut -c 1-$((block / 4)))
    [ ${#published} -eq $((block / 4)) ] &&
      [ "$(win decrypt $sizes --key "$kat_key" --iv "$zero_iv" --out - kat.enc | od -An -v -tx1 |
           tr -d ' \n')" = "$kat_plain" ] &&
      [ "$(lin decrypt $sizes --key "$kat_key" --iv "$zero_iv" --out - kat.enc | od -An -v -tx1 |
           tr -d ' \n')" = "$kat_plain" ]
    check $? "$size: both decrypt the Rijndael proposal's vector"

    [ "$block" = 128 ] || continue
    # AES: OpenSSL reads what both wrote, and both read what OpenSSL wrote.
    aes="-aes-$key_bits-cbc -nopad"
    openssl enc -d $aes -K "$key" -iv "$w_iv" -in w.enc | cmp -s - plain.bin
    check $? "$size: openssl reads zelcrypt.exe's file"
    openssl enc -d $aes -K "$(hex l.key)" -iv "$(hex l.iv)" -in l.enc | cmp -s - plain.bin
    check $? "$size: openssl reads Linux zelcrypt's file and key files"
    o_iv=$(head -c 16 /dev/urandom | od -An -v -tx1 | tr -d ' \n')
    openssl enc $aes -K "$key" -iv "$o_iv" -in plain.bin -out o.enc
    cat o.enc | win decrypt --key "$key" --iv "$o_iv" - | cat | cmp -s - plain.bin
    check $? "$size: zelcrypt.exe reads openssl's output in a pipe"
    cp o.enc o.inplace
    lin decrypt --key "$key" --iv "$o_iv" o.inplace && cmp -s o.inplace plain.bin
    check $? "$size: Linux zelcrypt reads openssl's output in place"
  done
done

finish
