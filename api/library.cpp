// see library.h

#include "api/library.h"

std::atomic<CZelLib*> g_lib{nullptr};

CZelLib::~CZelLib() {
  // The engine's destructor cannot throw; nothing else is done here.
  DiscardEngine(this);
}

CZelLib* EnsureLibrary() {
  CZelLib* lib = g_lib.load();
  if (lib != nullptr) return lib;
  CZelLib* created = new CZelLib();
  if (g_lib.compare_exchange_strong(lib, created)) return created;
  delete created;  // another thread's attach got there first
  return lib;
}

void DiscardLibrary() {
  delete g_lib.exchange(nullptr);
}

void DiscardEngine(CZelLib* lib) {
  CAES* engine = lib->engine;
  lib->engine = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // unlinked before its destruction begins
  delete engine;
}

void AbandonEngine() {
  CZelLib* lib = g_lib.load();
  if (lib == nullptr || lib->engine == nullptr) return;
  lib->engine->Clear();
  lib->engine = nullptr;
}

void ClearEngineKey() {
  CZelLib* lib = g_lib.load();
  if (lib != nullptr && lib->engine != nullptr) lib->engine->Clear();
}
