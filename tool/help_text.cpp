// see help_text.h

#include "tool/help_text.h"

#include "api/version.h"
#include "tool/exit_codes.h"

namespace {

// The command lines, at the head of --help.
const char* Usage() {
  return "usage:\n"
         "  zelcrypt encrypt [--block BITS] [--key-size BITS]\n"
         "          (--key HEX | --key-file FILE | --generate-key [--key-out FILE])\n"
         "          [--iv-out FILE] [--out FILE] FILE\n"
         "  zelcrypt decrypt [--block BITS] [--key-size BITS]\n"
         "          (--key HEX | --key-file FILE) (--iv HEX | --iv-file FILE)\n"
         "          [--out FILE] FILE\n"
         "  zelcrypt --help | --version\n"
         "BITS is 128, 192 or 256; --block defaults to 128 (AES), --key-size to the key's\n"
         "length. Without --out, FILE is replaced; FILE - reads standard input. Its length\n"
         "must be a whole number of blocks: the format has no padding. encrypt prints the\n"
         "vector (and a generated key) in hex.\n";
}

}  // namespace

const char* UsageHint() {
  return "Try 'zelcrypt --help' for more information.";
}

std::string HelpText() {
  std::string text =
      "zelcrypt encrypts or decrypts a file with the Rijndael cipher in CBC mode,\n"
      "without padding: the output has exactly the input's length. With 128-bit blocks\n"
      "it is AES-CBC, which any AES implementation reads (openssl enc -nopad).\n\n";
  text += Usage();
  text +=
      "\noptions (each may be shortened to any prefix no other option shares, and take\n"
      "its value as --option VALUE or --option=VALUE):\n"
      "  --block BITS       block size: 128 (AES, the default), 192 or 256\n"
      "  --key-size BITS    key size: 128, 192 or 256 (default: the key's length,\n"
      "                     or 256 for a generated key)\n"
      "  --key HEX          the key in hex, two digits per byte. A command line is\n"
      "                     not private: other users may see the key among the\n"
      "                     running processes for an instant, and a shell may keep\n"
      "                     it in its history. --key-file is the private way\n"
      "  --key-file FILE    the key's raw bytes (16, 24 or 32 of them)\n"
      "  --generate-key     encrypt: draw a fresh random key\n"
      "  --key-out FILE     write the generated key's raw bytes to FILE instead of\n"
      "                     printing it; FILE must not exist, and on Linux only its\n"
      "                     owner may read it. On Windows, FILE must be a file on a\n"
      "                     disk: a device, a pipe or a data stream (d.bin:key) is\n"
      "                     refused, as for --iv-out\n"
      "  --iv HEX           decrypt: the vector in hex\n"
      "  --iv-file FILE     decrypt: the vector's raw bytes\n"
      "  --iv-out FILE      encrypt: write the vector's raw bytes to FILE (a new file)\n"
      "                     instead of printing it\n"
      "  --out FILE         write the result to FILE instead of replacing the input;\n"
      "                     - is standard output\n"
      "  FILE               the data; - is standard input, whose result then goes to\n"
      "                     standard output unless --out says otherwise\n"
      "  -h, --help         print this help\n"
      "  --version          print the version\n"
      "\nWhen the result goes to standard output, the vector and a generated key are\n"
      "printed on standard error, never into the data. Input of any length streams\n"
      "through four buffers of 4 MiB. A file's length is known first: an empty file,\n"
      "or one that is not whole blocks, is refused before anything is written.\n"
      "Standard input's length is known only at its end: if it ends within its first\n"
      "4 MiB it is checked whole first, as a file is; if a longer one ends in a\n"
      "partial block, zelcrypt exits with 3 after writing the output so far, its\n"
      "whole blocks, as openssl enc does. On any failure the input is left untouched\n"
      "and no result file is kept.\n"
      "\nIn place (without --out), FILE's contents are replaced by a new file: the\n"
      "result is written beside it (beside the file a symbolic link points to; the\n"
      "link stays), gets its permissions (on Linux its mode, owner, group and access\n"
      "control list, on Windows its access control list), is flushed to the disk and\n"
      "then takes its place. The old contents are not overwritten: their blocks may\n"
      "remain on the disk until the file system reuses them. Refused in place, with\n"
      "nothing written: a file with more than one hard link (its other names would\n"
      "keep the old contents) and, on Windows, a file with named data streams (they\n"
      "would not be encrypted). The data, --out and the key and vector files must be\n"
      "distinct files, whatever names reach them. A file that another process changes\n"
      "during the run is not replaced: it stays as that process left it, the result\n"
      "is not kept, and zelcrypt exits with 4. Such a change is a write to the file,\n"
      "another file moved onto its name, or a second name given to it.\n"
      "\nexit status:\n";
  for (const ExitCodeMeaning& e : kExitCodeMeanings)
    text += "  " + std::to_string(int(e.code)) + "  " + e.meaning + "\n";
  return text;
}

std::string VersionText() {
  return std::string("zelcrypt ") + ZELLIB_PRODUCT_VERSION_TEXT + "\nCopyright (C) " +
         ZELLIB_COPYRIGHT_YEARS + " " + ZELLIB_COPYRIGHT_HOLDER +
         ".\nLicense: " + ZELLIB_LICENSE_NAME + ". " + ZELLIB_LICENSE_TEXT + "\n";
}
