// see chunk_pipeline.h
//
// Three stages on three threads: a reader fills the buffers in turn, this
// thread runs the cipher on each (so that the stack burn and the register
// wipe after every chunk happen where the key was used), and a writer
// writes them out and frees them. Chunk i lives in buffer i % kBuffers.
// The first chunk is read here, before either thread starts: the checks,
// the draw and the delivery come before any read ahead and any write.
// A thread that cannot be started leaves its stage to this thread.
//
// Stopping: this thread alone decides. It hands the writer no more chunks
// and waits until the chunks handed are written (a stream's output so far),
// then tells the reader to stop and waits for it; a read in progress is
// finished first, as it would be without the reader.

#include "tool/chunk_pipeline.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One buffer being read, one in the cipher, one being written, and five
// more in between. On a busy machine a stage may wait milliseconds to be
// woken, and each chunk wakes two; the chunks queued keep the slowest stage
// at work meanwhile (four buffers of 4 MiB did not: docs/benchmark.md,
// "zelcrypt streams").
constexpr int kBuffers = 8;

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

// A buffer goes round: free, read into, run through the cipher and handed
// to the writer, written, free again.
enum class SlotState { kFree, kRead, kHanded };

struct Slot {
  std::vector<std::uint8_t> bytes;
  SlotState state = SlotState::kFree;
  long long length = 0;   // bytes read, -1 when the read failed
  std::size_t whole = 0;  // the whole blocks of them, to be written
};

class ChunkRing {
 public:
  ChunkRing(const PipelineIo& io, std::size_t chunk) : io_(io), chunk_(chunk) {
    for (Slot& s : slots_) s.bytes.resize(chunk);
  }
  // Stops the stages; only when an exception left RunPipeline, which
  // finished them itself otherwise.
  ~ChunkRing() {
    try {
      Finish();
    } catch (...) {
    }
  }
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  std::size_t chunk() const { return chunk_; }

  // Chunk `i`, read (by the reader, or here); nullptr once a stage has
  // stopped for good.
  Slot* Read(std::uint64_t i) {
    Slot& s = SlotOf(i);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!reader_.joinable()) {
      changed_.wait(lock, [&] { return s.state == SlotState::kFree || Broken(); });
      if (Broken()) return nullptr;
      lock.unlock();
      s.length = Fill(io_, s.bytes.data(), chunk_);
      lock.lock();
      s.state = SlotState::kRead;
      return &s;
    }
    changed_.wait(lock, [&] { return s.state == SlotState::kRead || Broken(); });
    return Broken() ? nullptr : &s;
  }

  // After chunk 0: the reader reads on from chunk 1 (unless the input
  // ended) while the writer writes from chunk 0.
  void Start(bool input_ended) {
    try {
      writer_ = std::thread([this] { Guarded([this] { WriteChunks(); }); });
      if (!input_ended) reader_ = std::thread([this] { Guarded([this] { ReadChunks(1); }); });
    } catch (const std::system_error&) {
      // Without a thread its stage runs here, in turn.
    }
  }

  // Hands chunk `i`'s first `whole` bytes to the writer, or writes them
  // here. False once a stage has stopped for good.
  bool Write(std::uint64_t i, std::size_t whole) {
    Slot& s = SlotOf(i);
    std::unique_lock<std::mutex> lock(mutex_);
    s.whole = whole;
    s.state = SlotState::kHanded;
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

  // Waits until every chunk handed is written, then stops the reader.
  // False if a write failed; an exception a stage threw is thrown here.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
      changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    return !write_failed_;
  }

  // Bytes written; final once Finish has returned.
  std::uint64_t written() const { return written_; }

 private:
  Slot& SlotOf(std::uint64_t i) { return slots_[i % kBuffers]; }

  // Under the lock: a stage has stopped for good.
  bool Broken() const { return write_failed_ || thrown_ != nullptr; }

  // Runs a stage's loop on its thread; what it throws (std::bad_alloc in a
  // message) stops the run and is thrown again by Finish.
  template <class Loop>
  void Guarded(Loop loop) {
    try {
      loop();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thrown_) thrown_ = std::current_exception();
      changed_.notify_all();
    }
  }

  bool WriteSlot(const Slot& s) { return s.whole == 0 || io_.write(s.bytes.data(), s.whole); }

  // Under the lock, after a chunk's write.
  void Written(Slot& s, bool ok) {
    if (ok) {
      written_ += s.whole;
      s.state = SlotState::kFree;
    } else {
      write_failed_ = true;
    }
    changed_.notify_all();
  }

  void ReadChunks(std::uint64_t first) {
    for (std::uint64_t i = first;; ++i) {
      Slot& s = SlotOf(i);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return s.state == SlotState::kFree || finishing_ || Broken(); });
        if (s.state != SlotState::kFree || finishing_ || Broken()) return;
      }
      const long long n = Fill(io_, s.bytes.data(), chunk_);
      std::lock_guard<std::mutex> lock(mutex_);
      s.length = n;
      s.state = SlotState::kRead;
      changed_.notify_all();
      if (n < (long long)chunk_) return;  // the end, or a failure
    }
  }

  void WriteChunks() {
    for (std::uint64_t i = 0;; ++i) {
      Slot& s = SlotOf(i);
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
  std::exception_ptr thrown_;  // by a stage's thread
  bool finishing_ = false;     // no more chunks will be handed
  std::thread reader_, writer_;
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
      ring.Start(end);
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
