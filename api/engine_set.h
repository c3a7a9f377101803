// The engines of the calls in progress, and the idle ones kept for the next
// calls: one record per engine slot, on a list that only grows.
//
// A call holds a record from its engine step to its end, and no other call
// touches the engine while it does; so calls on many threads run side by
// side, each on its own engine. A call takes a free record (first the one
// its fiber used last, then any), or adds a new one when none is free: the
// records are as many as the most calls that ever held one at once. Taking
// and giving back are one atomic exchange each on the record's state, and
// nothing waits.
//
// A record is never freed before unload, so a call may read any record at
// any time: to find a free one, and to refuse a buffer over a record or its
// engine (api/own_memory.h). An engine is freed earlier: when a failed data
// probe discards it, when the library object that made it is discarded
// (api/library.h), and when its call is gone.
//
// A call that is gone without ending (its thread terminated or its fiber
// deleted inside it, or its frames dropped by a host that resumed without
// unwinding) holds its record for ever unless the module learns of it. When
// it does (api/call_mark.h), the engine's key part is cleared at once and
// the record is marked gone; the next call that takes the record frees that
// engine and makes a new one. A gone call's engine is never used again:
// the call may have stopped anywhere in it.
#ifndef ZELLIB_API_ENGINE_SET_H
#define ZELLIB_API_ENGINE_SET_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cipher/engine.h"

namespace zel {

// One engine slot. Its fields are atomic: the holder writes them while other
// calls read them.
struct EngineRecord {
  enum State : int { kFree, kHeld, kGone };

  // Set once, before the record is published; read by every call.
  EngineRecord* next = nullptr;
  // The engine (null until a call needs one), and the generation of the
  // library object it belongs to (api/library.h). Changed only by the
  // record's holder; read by other calls' own-memory checks.
  std::atomic<CAES*> engine{nullptr};
  std::atomic<std::uint32_t> generation{0};

  // Written by every call that holds the record: on lines of their own,
  // apart from the fields every call reads.
  unsigned char apart[64];
  std::atomic<int> state{kHeld};
  // The holding call's top (api/call_state.h); null while the record is
  // free, and until its new holder has stored its own.
  std::atomic<const void*> top{nullptr};
  unsigned char after[64];
};

// The first record (the newest); null before the first call's engine step.
EngineRecord* FirstRecord();

// A record that no other call holds, now held for the call whose top is
// `top`: `hint` if it is free, else the first free or gone one, else a new
// one (std::bad_alloc if there is no memory for it). A gone record's engine
// is freed (wiped) first.
EngineRecord* TakeRecord(EngineRecord* hint, const void* top);

// The call's engine: the record's, when it belongs to library generation
// `generation`; else a new one (the old one, if any, is freed). Throws
// std::bad_alloc. For the record's holder.
CAES* EnsureEngine(EngineRecord* record, std::uint32_t generation);

// Frees (wipes) the record's engine, if any. For the record's holder.
void DiscardEngine(EngineRecord* record);

// Gives the record back for the next call. Its engine's key part must be
// clear. An engine of a library object discarded meanwhile (its generation
// is no longer `current`) is freed instead of kept.
void GiveBack(EngineRecord* record, std::uint32_t current);

// The call whose top is `top` is gone: each record held for it has its
// engine's key part cleared and is marked gone. Safe on any thread and in
// any state of the process: it allocates and frees nothing, and waits for
// nothing.
void MarkGoneCallsAt(const void* top);

// Frees the engines of `generation` that no call holds, and those of gone
// calls. For a discarded library object.
void SweepIdleEngines(std::uint32_t generation);

// Clears every engine's key part in place, held or not: for a process that
// is ending, whose other threads were stopped wherever they were. Frees
// nothing.
void ClearEveryKeyPart();

// Frees every engine (wiping it) and every record. At unload, when no call
// runs.
void FreeEveryRecord();

// True when any of the `size` bytes at `p` is a record or an engine.
bool OverlapsAnyRecord(const void* p, std::size_t size);

}  // namespace zel

#endif  // ZELLIB_API_ENGINE_SET_H
