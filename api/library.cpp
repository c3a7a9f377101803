// see library.h

#include "api/library.h"

#include "api/engine_set.h"

std::atomic<CZelLib*> g_lib{nullptr};

namespace {

std::atomic<std::uint32_t> g_discarded{0};

}  // namespace

CZelLib::~CZelLib() = default;

namespace zel {

CZelLib* EnsureLibrary() {
  CZelLib* lib = g_lib.load();
  if (lib != nullptr) return lib;
  CZelLib* created = new CZelLib();
  if (g_lib.compare_exchange_strong(lib, created)) return created;
  delete created;  // another thread's attach got there first
  return lib;
}

// A call that made its engine just before the count moved tags it with the
// old generation, under the new object: the engine is freed as an idle one
// here, or when that call ends. Never kept by a later generation.
void DiscardLibrary() {
  CZelLib* lib = g_lib.exchange(nullptr);
  if (lib == nullptr) return;
  const std::uint32_t generation = g_discarded.fetch_add(1);
  delete lib;
  SweepIdleEngines(generation);
}

std::uint32_t LibraryGeneration() {
  return g_discarded.load();
}

}  // namespace zel
