// zelcrypt: encrypts or decrypts a file or a stream with ZelLib's calls
// (Rijndael-CBC, no padding): through ZelLib.dll on Windows, in-process on
// Linux, with the same options, messages and exit codes. With 128-bit blocks
// the output is plain AES-CBC, which any standard tool reads, for example:
//   openssl enc -d -aes-256-cbc -nopad -K <key hex> -iv <iv hex> -in FILE
// The input is left untouched on every failure, and nothing is written
// before the call has succeeded.

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "api/argument_checks.h"
#include "cipher/secure_zero.h"
#include "tool/cipher_calls.h"
#include "tool/error_messages.h"
#include "tool/exit_codes.h"
#include "tool/file_io.h"
#include "tool/help_text.h"
#include "tool/options.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A key file is never longer than this; a longer one is not a key.
constexpr std::uint64_t kLongestKeyFile = 64;

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

void Wipe(Bytes* secret) {
  if (!secret->empty()) zel::SecureZero(secret->data(), secret->size());
}

int Fail(ExitCode code, const std::string& message) {
  std::fprintf(stderr, "zelcrypt: %s\n", message.c_str());
  return code;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "zelcrypt: %s\n%s", message.c_str(), Usage());
  return kExitUsage;
}

// --help and --version, on standard output.
int PrintInformation(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return Fail(kExitIo, "cannot write standard output");
  return kExitDone;
}

std::string Shown(const std::string& path) {
  return IsStandardStream(path) ? "standard input" : Quoted(path);
}

// Before anything is read or written: every file of the run is a file of
// its own, and the file to be replaced may be replaced.
int CheckFiles(const Options& o) {
  std::string error;
  if (!CheckDistinctFiles(o, FileIdentity, &error)) return UsageError(error);
  if (IsStandardStream(o.output)) return kExitDone;
  const bool in_place = FileIdentity(o.output) == FileIdentity(o.input);
  const std::string refusal = ReplaceRefusal(in_place ? o.input : o.output, in_place);
  if (!refusal.empty()) return Fail(kExitUsage, refusal);
  return kExitDone;
}

// Reads --key-file and --iv-file into the key and the vector.
int ReadKeyFiles(Options* o) {
  const struct {
    const std::string& file;
    Bytes* into;
  } kFiles[] = {{o->key_file, &o->key}, {o->iv_file, &o->iv}};
  for (const auto& f : kFiles) {
    if (f.file.empty()) continue;
    std::string error;
    switch (ReadInput(f.file, kLongestKeyFile, f.into, &error)) {
      case ReadStatus::kDone:
        break;
      case ReadStatus::kTooLong:
        return UsageError(Quoted(f.file) + " has more than " + std::to_string(kLongestKeyFile) +
                          " bytes: it holds no key or vector");
      case ReadStatus::kNoMemory:
        return Fail(kExitFailed, "not enough memory to read " + Quoted(f.file));
      case ReadStatus::kFailed:
        return Fail(kExitIo, error);
    }
  }
  return kExitDone;
}

// Reads the data, refusing more than one call takes.
int ReadData(const Options& o, Bytes* data) {
  const std::uint32_t limit = zel::LargestLength(o.block_bits / 32);
  std::string error;
  switch (ReadInput(o.input, limit, data, &error)) {
    case ReadStatus::kDone:
      return kExitDone;
    case ReadStatus::kTooLong:
      return Fail(kExitRefused, Shown(o.input) + " is longer than " + std::to_string(limit) +
                                    " bytes, the most that one call takes with " +
                                    std::to_string(o.block_bits) +
                                    "-bit blocks; nothing was written");
    case ReadStatus::kNoMemory:
      return Fail(kExitFailed,
                  "not enough memory to hold " + Shown(o.input) + "; nothing was written");
    case ReadStatus::kFailed:
      break;
  }
  return Fail(kExitIo, error);
}

// Makes the one call the options ask for on `data`; `iv` and `key` come
// back as the call left them.
int RunCall(const Options& o, Bytes* data, Bytes* iv, Bytes* key) {
  const int nb = o.block_bits / 32, nk = o.key_bits / 32;
  std::uint8_t* d = data->empty() ? nullptr : data->data();
  const auto length = std::uint32_t(data->size());
  // The calls read the key as a string too: keep a zero byte after it.
  key->resize(std::size_t(4 * nk) + 1, 0);
  key->back() = 0;
  char* k = reinterpret_cast<char*>(key->data());
  std::uint32_t code = 0;
  bool ok;
  if (!o.encrypt()) {
    ok = DecryptCall(d, nb, nk, iv->data(), k, length, &code);
  } else {
    iv->assign(std::size_t(4 * nb), 0);
    if (o.generate_key) {
      std::fill(key->begin(), key->end(), 0);
      ok = EncryptKeysCall(d, nb, nk, iv->data(), k, length, &code);
    } else {
      ok = EncryptCall(d, nb, nk, iv->data(), k, length, &code);
    }
  }
  if (ok) return kExitDone;
  return Fail(
      ExplainError(code).exit_code,
      std::string(o.encrypt() ? "encrypt" : "decrypt") + " failed for " + Shown(o.input) + " (" +
          std::to_string(data->size()) + " bytes): " + DescribeError(code) +
          (IsStandardStream(o.input) ? ". Nothing was written." : ". The file was not changed."));
}

// Hands over the vector and a generated key: into new files (--iv-out,
// --key-out), or as hex lines on standard output, or on standard error when
// standard output carries the data. The files made are added to `created`.
int DeliverKeyAndVector(const Options& o, const Bytes& iv, const Bytes& key,
                        std::vector<std::string>* created) {
  if (!o.encrypt()) return kExitDone;
  const std::size_t key_bytes = std::size_t(o.key_bits / 8);
  std::string error;
  if (!o.iv_out.empty()) {
    if (!CreateNewFile(o.iv_out, iv.data(), iv.size(), false, &error)) return Fail(kExitIo, error);
    created->push_back(o.iv_out);
  }
  if (o.generate_key && !o.key_out.empty()) {
    if (!CreateNewFile(o.key_out, key.data(), key_bytes, true, &error)) return Fail(kExitIo, error);
    created->push_back(o.key_out);
  }
  std::FILE* lines = IsStandardStream(o.output) ? stderr : stdout;
  if (o.iv_out.empty()) std::fprintf(lines, "iv %s\n", Hex(iv.data(), iv.size()).c_str());
  if (o.generate_key && o.key_out.empty()) {
    std::string hex = Hex(key.data(), key_bytes);
    std::fprintf(lines, "key %s\n", hex.c_str());
    zel::SecureZero(&hex[0], hex.size());
  }
  if (std::fflush(lines) != 0 || std::ferror(lines))
    return Fail(kExitIo, "cannot print the vector and the key");
  return kExitDone;
}

// Everything after the command line was parsed; `key` holds the key as the
// call saw it, for the caller to wipe.
int Run(Options* o, Bytes* key) {
  if (int status = CheckFiles(*o)) return status;
  if (int status = ReadKeyFiles(o)) return status;
  std::string error;
  if (!CheckKeyAndVector(o, &error)) return UsageError(error);
  Bytes data;
  if (int status = ReadData(*o, &data)) return status;

  Bytes iv = o->iv;
  // Room for the longest key and its zero byte before the copy, so that
  // RunCall's resize never moves the key and leaves a copy unwiped.
  key->reserve(std::max<std::size_t>(o->key.size(), 4 * 8 + 1));
  *key = o->key;
  if (int status = RunCall(*o, &data, &iv, key)) return status;

  std::vector<std::string> created;
  int status = DeliverKeyAndVector(*o, iv, *key, &created);
  WriteStatus written = WriteStatus::kFailed;
  if (status == kExitDone) {
    written = WriteOutput(o->output, data, &error);
    if (written != WriteStatus::kDone) status = Fail(kExitIo, error);
  }
  // A key or vector file is no use without the data it belongs to; once the
  // data is in place, even if not yet on the disk, it cannot do without them.
  if (written == WriteStatus::kFailed)
    for (const std::string& file : created) RemoveCreatedFile(file);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  PrepareCipherCalls();
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) return UsageError(error);
  if (o.command == Command::kHelp) return PrintInformation(HelpText());
  if (o.command == Command::kVersion) return PrintInformation(VersionText());
  Bytes key;
  int status;
  try {
    status = Run(&o, &key);
  } catch (const std::bad_alloc&) {
    status = Fail(kExitFailed, "out of memory; nothing was written");
  }
  Wipe(&key);
  Wipe(&o.key);
  return status;
}
