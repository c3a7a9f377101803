// zelcrypt: encrypts or decrypts a file or a stream with ZelLib's calls
// (Rijndael-CBC, no padding), made in-process over ZelLib's cipher on both
// systems, with the same options, messages and exit codes. With 128-bit
// blocks the output is plain AES-CBC, which any standard tool reads:
//   openssl enc -d -aes-256-cbc -nopad -K <key hex> -iv <iv hex> -in FILE
// Input of any length streams through a few buffers (chunk_pipeline.h).
// The input is left untouched on every failure, and a result file is kept
// only when the whole call has succeeded.

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cipher/secure_zero.h"
#include "tool/chunk_pipeline.h"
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

// Each chunk goes through buffers of this size, four of them
// (chunk_pipeline.cpp): 16 MiB in all. From 256 KiB to 8 MiB a chunk, 1 GiB
// took the same time; with 64 KiB, a chunk's fixed costs showed (decrypted
// in 0.54 s against 0.39; docs/benchmark.md, "zelcrypt streams").
constexpr std::size_t kBufferBytes = std::size_t(4) << 20;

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

// The message on one line, then where the rest is, as GNU tools say it.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "zelcrypt: %s\n%s\n", message.c_str(), UsageHint());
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
// its own, the key and vector files to be made may be made, and the file
// to be replaced may be replaced. `in_place` tells whether that file is
// the input.
int CheckFiles(const Options& o, bool* in_place) {
  // The new files first: FileIdentity opens what it names, and opening a
  // pipe would connect to its server.
  const struct {
    const char* option;
    const std::string& name;
  } kNewFiles[] = {{"--key-out", o.key_out}, {"--iv-out", o.iv_out}};
  for (const auto& f : kNewFiles) {
    const std::string refusal = f.name.empty() ? "" : NewFileRefusal(f.name);
    if (!refusal.empty()) return Fail(kExitUsage, std::string(f.option) + " " + refusal);
  }
  std::string error;
  if (!CheckDistinctFiles(o, FileIdentity, &error)) return UsageError(error);
  *in_place = false;
  if (IsStandardStream(o.output)) return kExitDone;
  *in_place = FileIdentity(o.output) == FileIdentity(o.input);
  const std::string refusal = ReplaceRefusal(*in_place ? o.input : o.output, *in_place);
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

zel::Call CallOf(const Options& o) {
  if (!o.encrypt()) return zel::Call::kDecrypt;
  return o.generate_key ? zel::Call::kEncryptKeys : zel::Call::kEncrypt;
}

// What became of the output, for a failure's message: a file's result is
// never kept; standard output has what was written before the failure.
std::string OutputFate(const Options& o, std::uint64_t written) {
  if (IsStandardStream(o.output) && written > 0)
    return "The first " + std::to_string(written) + " bytes of the result were written.";
  return IsStandardStream(o.input) ? "Nothing was written." : "The file was not changed.";
}

int CallFailed(const Options& o, std::uint32_t code, std::uint64_t length, std::uint64_t written) {
  return Fail(ExplainError(code).exit_code,
              std::string(o.encrypt() ? "encrypt" : "decrypt") + " failed for " + Shown(o.input) +
                  " (" + std::to_string(length) + " bytes): " + DescribeError(code) + ". " +
                  OutputFate(o, written));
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

// The call's key as the call reads it, 4*nk bytes and a zero byte, made
// from the options' key (or zeros, for a key to be drawn) in `key`.
void MakeCallKey(const Options& o, Bytes* key) {
  // Room for the longest key and its zero byte before the copy, so that the
  // resize never moves the key and leaves a copy unwiped.
  key->reserve(std::max<std::size_t>(o.key.size(), 4 * 8 + 1));
  *key = o.key;
  key->resize(std::size_t(o.key_bits / 8) + 1, 0);
  key->back() = 0;
}

// The exit code and message of a run that did not get to Commit.
int PipelineFailed(const Options& o, const PipelineResult& r, std::uint64_t known_length,
                   const std::string& read_error, const std::string& write_error) {
  switch (r.outcome) {
    case PipelineOutcome::kRefused:
      return CallFailed(o, r.code, r.read, r.written);
    case PipelineOutcome::kReadFailed:
      return Fail(kExitIo, read_error);
    case PipelineOutcome::kWriteFailed:
      return Fail(kExitIo, write_error);
    case PipelineOutcome::kLengthChanged:
      return Fail(kExitIo, Shown(o.input) + " changed while it was read: it had " +
                               std::to_string(known_length) + " bytes when it was opened. " +
                               OutputFate(o, r.written));
    default:
      return kExitFailed;  // kDone and kNotDelivered are not failures of the pipeline
  }
}

// Everything after the command line was parsed; `key` holds the key as the
// call saw it, for the caller to wipe.
int Run(Options* o, Bytes* key) {
  bool in_place = false;
  if (int status = CheckFiles(*o, &in_place)) return status;
  if (int status = ReadKeyFiles(o)) return status;
  std::string error;
  if (!CheckKeyAndVector(o, &error)) return UsageError(error);

  const int nb = o->block_bits / 32, nk = o->key_bits / 32;
  Bytes iv = o->iv;
  if (o->encrypt()) iv.assign(std::size_t(4 * nb), 0);
  MakeCallKey(*o, key);
  CipherCall call(CallOf(*o), nb, nk, iv.data(), reinterpret_cast<char*>(key->data()));

  InputStream input;
  if (!input.Open(o->input, &error)) return Fail(kExitIo, error);
  std::uint64_t length = kUnknownLength;
  if (!input.KnownLength(&length)) {
    length = kUnknownLength;
  } else if (std::uint32_t code = call.Check(length)) {
    return CallFailed(*o, code, length, 0);
  }
  OutputStream output;
  if (!output.Open(o->output, &error)) return Fail(kExitIo, error);

  // Each side its own message: the writer writes on a thread of its own.
  std::string read_error, write_error;
  std::vector<std::string> created;
  int status = kExitDone;
  PipelineIo io;
  io.read = [&](std::uint8_t* buffer, std::size_t size) {
    return input.Read(buffer, size, &read_error);
  };
  io.write = [&](const std::uint8_t* data, std::size_t size) {
    return output.Write(data, size, &write_error);
  };
  io.deliver = [&] {
    status = DeliverKeyAndVector(*o, iv, *key, &created);
    return status == kExitDone;
  };
  const PipelineResult r = RunPipeline(&call, io, length, kBufferBytes);
  WriteStatus written = WriteStatus::kFailed;
  if (r.outcome == PipelineOutcome::kDone) {
    // In place, the input is still open: the file read is the one replaced.
    written = output.Commit(&error, in_place ? &input : nullptr);
    if (written != WriteStatus::kDone) status = Fail(kExitIo, error);
  } else if (r.outcome != PipelineOutcome::kNotDelivered) {  // whose message is out
    status = PipelineFailed(*o, r, length, read_error, write_error);
  }
  // A key or vector file is no use without the data it belongs to; once the
  // data is in place, even if not yet on the disk, or once any of it has
  // gone to standard output, it cannot do without them.
  const bool data_out =
      written != WriteStatus::kFailed || (IsStandardStream(o->output) && output.written() > 0);
  if (!data_out)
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
