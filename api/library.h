// CZelLib, the library object, and g_lib, the process-wide pointer that owns
// the single instance.
//
// The library object owns the engines of its generation: those of the
// module's engine set (api/engine_set.h) made while it was g_lib. Calls take
// engines from the set and give them back, so that each call in progress
// has one of its own; an idle engine is kept for the next call, so that its
// tables are built once.
//
// Discarding the library object (the out-of-memory clause, and unload)
// frees its idle engines at once. An engine that a call still holds stays
// valid until that call ends, which then frees it (api/call_exit.h): its
// generation is no longer the current one. So no call reads the library
// object itself, and it can go at once while calls run: it has no field,
// and a record names its engine's owner by generation, not by address (a
// new object may reuse the address).
#ifndef ZELLIB_API_LIBRARY_H
#define ZELLIB_API_LIBRARY_H

#include <atomic>
#include <cstdint>

class CZelLib {
 public:
  CZelLib() = default;
  virtual ~CZelLib();

  CZelLib(const CZelLib&) = delete;
  CZelLib& operator=(const CZelLib&) = delete;
};

// Null at load. Read and replaced atomically: thread attach may create the
// object while calls run on other threads, and never waits for them.
extern std::atomic<CZelLib*> g_lib;

namespace zel {

// Creates the library object if there is none, without blocking; a racing
// creator's object is kept and this one's discarded. Throws std::bad_alloc.
CZelLib* EnsureLibrary();

// Destroys the library object, if there is one, and frees (wipes) its
// engines that no call holds; g_lib null. Raises nothing.
void DiscardLibrary();

// The current generation: how many library objects were discarded since the
// load. An engine made now belongs to the library object that g_lib points
// to, or to the next one if there is none.
std::uint32_t LibraryGeneration();

}  // namespace zel

#endif  // ZELLIB_API_LIBRARY_H
