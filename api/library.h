// CZelLib, the library object, and g_lib, the process-wide pointer that owns
// the single instance. The object owns the cipher engine, which is created
// by the first call that needs it and kept from call to call so that its
// tables are built once.
#ifndef ZELLIB_API_LIBRARY_H
#define ZELLIB_API_LIBRARY_H

#include <atomic>

#include "cipher/engine.h"

class CZelLib {
 public:
  // Holds no engine yet.
  CZelLib() : engine(nullptr) {}
  // Destroys the engine, which wipes its tables and key material.
  virtual ~CZelLib();

  CZelLib(const CZelLib&) = delete;
  CZelLib& operator=(const CZelLib&) = delete;

  // Owning; null until a call needs the engine, and after it was discarded.
  CAES* engine;
};

// Null at load. Read and replaced atomically: thread attach may create the
// object while a call runs on another thread, and never waits for it.
extern std::atomic<CZelLib*> g_lib;

// Creates the library object if there is none, without blocking; a racing
// creator's object is kept and this one's discarded. Throws std::bad_alloc.
CZelLib* EnsureLibrary();

// Destroys the library object with its engine, if there is one; g_lib null.
void DiscardLibrary();

// Destroys the library object's engine, if there is one; `engine` null. The
// engine is unlinked first: an engine the library object holds is never one
// being destroyed, whatever thread dies where.
void DiscardEngine(CZelLib* lib);

// For a call that takes the lock over from a holder that is gone: the
// engine, if there is one, has its key part cleared and is unlinked, never
// freed nor used again (the holder may have been anywhere in it); the next
// call that needs an engine builds a new one.
void AbandonEngine();

// Clears the key part of the engine, if there is one: an interrupted call
// may have left its key schedule there.
void ClearEngineKey();

#endif  // ZELLIB_API_LIBRARY_H
