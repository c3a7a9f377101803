// see engine_set.h

#include "api/engine_set.h"

#include "platform/module_image.h"

namespace zel {
namespace {

// The newest record. A record is pushed once and unlinked only at unload.
std::atomic<EngineRecord*> g_first{nullptr};

// Holds a free or gone record for the caller: true when this call's
// exchange took it. A gone call's engine goes with it: it is never used
// again.
bool TryHold(EngineRecord* record) {
  int state = record->state.load();
  if (state == EngineRecord::kHeld) return false;
  if (!record->state.compare_exchange_strong(state, EngineRecord::kHeld)) return false;
  if (state == EngineRecord::kGone) DiscardEngine(record);
  return true;
}

void Publish(EngineRecord* record) {
  EngineRecord* first = g_first.load();
  do {
    record->next = first;
  } while (!g_first.compare_exchange_weak(first, record));
}

}  // namespace

EngineRecord* FirstRecord() {
  return g_first.load();
}

EngineRecord* TakeRecord(EngineRecord* hint, const void* top) {
  EngineRecord* taken = hint != nullptr && TryHold(hint) ? hint : nullptr;
  for (EngineRecord* r = FirstRecord(); taken == nullptr && r != nullptr; r = r->next)
    if (r != hint && TryHold(r)) taken = r;
  if (taken == nullptr) {
    taken = new EngineRecord();  // held from the start
    Publish(taken);
  }
  taken->top.store(top);
  return taken;
}

CAES* EnsureEngine(EngineRecord* record, std::uint32_t generation) {
  CAES* engine = record->engine.load();
  if (engine != nullptr && record->generation.load() == generation) return engine;
  DiscardEngine(record);
  engine = new CAES();
  record->generation.store(generation);
  record->engine.store(engine);
  return engine;
}

void DiscardEngine(EngineRecord* record) {
  // Unlinked before its destruction begins: a record never names an engine
  // that is being destroyed.
  delete record->engine.exchange(nullptr);
}

void GiveBack(EngineRecord* record, std::uint32_t current) {
  if (record->generation.load() != current) DiscardEngine(record);
  record->top.store(nullptr);
  record->state.store(EngineRecord::kFree);
}

// A record held with this top is the gone call's own: no live call has its
// top there (it lies on the gone call's stack, which no live call runs on),
// and every earlier holder cleared its top before giving the record back.
void MarkGoneCallsAt(const void* top) {
  for (EngineRecord* r = FirstRecord(); r != nullptr; r = r->next) {
    if (r->state.load() != EngineRecord::kHeld || r->top.load() != top) continue;
    if (CAES* engine = r->engine.load()) engine->Clear();
    int held = EngineRecord::kHeld;
    r->state.compare_exchange_strong(held, EngineRecord::kGone);
  }
}

void SweepIdleEngines(std::uint32_t generation) {
  for (EngineRecord* r = FirstRecord(); r != nullptr; r = r->next) {
    if (!TryHold(r)) continue;
    if (r->generation.load() == generation) DiscardEngine(r);
    r->state.store(EngineRecord::kFree);
  }
}

void ClearEveryKeyPart() {
  for (EngineRecord* r = FirstRecord(); r != nullptr; r = r->next)
    if (CAES* engine = r->engine.load()) engine->Clear();
}

void FreeEveryRecord() {
  for (EngineRecord* r = g_first.exchange(nullptr); r != nullptr;) {
    EngineRecord* next = r->next;
    DiscardEngine(r);
    delete r;
    r = next;
  }
}

bool OverlapsAnyRecord(const void* p, std::size_t size) {
  for (const EngineRecord* r = FirstRecord(); r != nullptr; r = r->next)
    if (RangeOf(r, sizeof *r).Overlaps(p, size) ||
        RangeOf(r->engine.load(std::memory_order_relaxed), sizeof(CAES)).Overlaps(p, size))
      return true;
  return false;
}

}  // namespace zel
