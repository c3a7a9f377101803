// see chunk_pipeline.h
//
// Two threads: this one reads each chunk and runs the cipher on it (so that
// the stack burn and the register wipe after every chunk happen where the
// key was used), and a writer writes the chunks out in order and frees their
// buffers. Chunk i lives in buffer i % kBuffers. The writer starts once the
// first chunk has passed the checks, the draw and the delivery, so nothing
// is written before them. Without a thread, this one writes too, in turn.
//
// Reading stays on this thread. A reader of its own saved up to 0.15 s per
// GiB encrypting on a quiet machine. On a busy one it cost more than that:
// each chunk then waits for two wake-ups instead of one (docs/benchmark.md,
// "zelcrypt streams").
//
// Stopping: this thread alone decides. It hands the writer no more chunks
// and waits until the chunks handed are written: a stream's output so far.

#include "tool/chunk_pipeline.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Up to three chunks wait for the writer while this thread reads and
// ciphers the next. So the writer, the slower stage when decrypting, has
// work while this thread waits to be woken on a busy machine.
constexpr int kBuffers = 4;

// Reads until `size` bytes are in or the input ends: how many, or -1.
long long Fill(const PipelineIo& io, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const long long n = io.read(buffer + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return (long long)got;
}

struct Slot {
  std::vector<std::uint8_t> bytes;
  bool free = true;       // not waiting to be written
  long long length = 0;   // bytes read, -1 when the read failed
  std::size_t whole = 0;  // the whole blocks of them, to be written
};

class ChunkRing {
 public:
  ChunkRing(const PipelineIo& io, std::size_t chunk) : io_(io), chunk_(chunk) {
    for (Slot& s : slots_) s.bytes.resize(chunk);
  }
  // Stops the writer; only when an exception left RunPipeline, which
  // finished it itself otherwise.
  ~ChunkRing() {
    try {
      Finish();
    } catch (...) {
    }
  }
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  std::size_t chunk() const { return chunk_; }

  // Reads chunk `i` into its buffer once the writer is done with it;
  // nullptr once the writer has stopped for good.
  Slot* Read(std::uint64_t i) {
    Slot& s = slots_[i % kBuffers];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return s.free || Broken(); });
      if (Broken()) return nullptr;
    }
    s.length = Fill(io_, s.bytes.data(), chunk_);
    return &s;
  }

  // After the first chunk's checks and delivery.
  void StartWriter() {
    try {
      writer_ = std::thread([this] { Guarded(); });
    } catch (const std::system_error&) {
      // Without the thread, Write writes each chunk itself.
    }
  }

  // Hands the first `whole` bytes of chunk `i` to the writer, or writes
  // them here. False once the writer has stopped for good.
  bool Write(std::uint64_t i, std::size_t whole) {
    Slot& s = slots_[i % kBuffers];
    std::unique_lock<std::mutex> lock(mutex_);
    s.whole = whole;
    s.free = false;
    handed_ = i + 1;
    if (writer_.joinable()) {
      changed_.notify_all();
      return !Broken();
    }
    lock.unlock();
    const bool ok = WriteSlot(s);
    lock.lock();
    Written(s, ok);
    return ok;
  }

  // Waits until every chunk handed is written. False if a write failed; an
  // exception the writer threw is thrown here.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
      changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    return !write_failed_;
  }

  // Bytes written; final once Finish has returned.
  std::uint64_t written() const { return written_; }

 private:
  // Under the lock: the writer has stopped for good.
  bool Broken() const { return write_failed_ || thrown_ != nullptr; }

  bool WriteSlot(const Slot& s) { return s.whole == 0 || io_.write(s.bytes.data(), s.whole); }

  // Under the lock, after a chunk's write.
  void Written(Slot& s, bool ok) {
    if (ok) {
      written_ += s.whole;
      s.free = true;
    } else {
      write_failed_ = true;
    }
    changed_.notify_all();
  }

  // The writer's thread; what it throws (std::bad_alloc in a message) stops
  // the run and is thrown again by Finish.
  void Guarded() {
    try {
      WriteChunks();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      thrown_ = std::current_exception();
      changed_.notify_all();
    }
  }

  void WriteChunks() {
    for (std::uint64_t i = 0;; ++i) {
      Slot& s = slots_[i % kBuffers];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return i < handed_ || finishing_; });
        if (i >= handed_) return;
      }
      const bool ok = WriteSlot(s);
      std::lock_guard<std::mutex> lock(mutex_);
      Written(s, ok);
      if (!ok) return;
    }
  }

  const PipelineIo& io_;
  const std::size_t chunk_;
  Slot slots_[kBuffers];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t handed_ = 0;  // chunks handed to be written
  std::uint64_t written_ = 0;
  bool write_failed_ = false;
  std::exception_ptr thrown_;  // by the writer
  bool finishing_ = false;     // no more chunks will be handed
  std::thread writer_;
};

// The first chunk's steps, before anything is written: the checks, over
// all of the input when it ended in this chunk, else over the chunk; the
// draw; the delivery. False, with the outcome in `r`, when one fails.
bool StartCall(CipherCall* call, const PipelineIo& io, PipelineResult* r) {
  r->code = call->Check(r->read);
  if (r->code == 0) r->code = call->Draw();
  if (r->code != 0) {
    r->outcome = PipelineOutcome::kRefused;
    return false;
  }
  if (!io.deliver()) {
    r->outcome = PipelineOutcome::kNotDelivered;
    return false;
  }
  return true;
}

}  // namespace

PipelineResult RunPipeline(CipherCall* call, const PipelineIo& io, std::uint64_t known_length,
                           std::size_t buffer_bytes) {
  const std::size_t block = call->block_bytes();
  ChunkRing ring(io, buffer_bytes - buffer_bytes % block);
  PipelineResult r;
  r.outcome = PipelineOutcome::kDone;
  for (std::uint64_t i = 0;; ++i) {
    Slot* s = ring.Read(i);
    if (s == nullptr) {
      r.outcome = PipelineOutcome::kWriteFailed;
      break;
    }
    if (s->length < 0) {
      r.outcome = PipelineOutcome::kReadFailed;
      break;
    }
    r.read += std::uint64_t(s->length);
    const bool end = std::size_t(s->length) < ring.chunk();
    if (known_length != kUnknownLength &&
        (r.read > known_length || (end && r.read != known_length))) {
      r.outcome = PipelineOutcome::kLengthChanged;
      break;
    }
    if (i == 0) {
      if (!StartCall(call, io, &r)) break;
      ring.StartWriter();
    }
    const std::size_t whole = std::size_t(s->length) - std::size_t(s->length) % block;
    call->Run(s->bytes.data(), std::uint32_t(whole));
    if (!ring.Write(i, whole)) {
      r.outcome = PipelineOutcome::kWriteFailed;
      break;
    }
    if (end) {
      r.code = call->Check(r.read);
      if (r.code != 0) r.outcome = PipelineOutcome::kRefused;
      break;
    }
  }
  if (!ring.Finish() && r.outcome == PipelineOutcome::kDone)
    r.outcome = PipelineOutcome::kWriteFailed;
  r.written = ring.written();
  return r;
}
