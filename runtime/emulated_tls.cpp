// see emulated_tls.h

#include "runtime/emulated_tls.h"

#include <cxxabi.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "testbuild/test_switches.h"

namespace {

// The compiler's description of one thread_local variable (GCC's emutls
// layout): its size and alignment, an index this code assigns (0 until the
// first use), and its initial value (null: zeros).
struct EmulatedVariable {
  std::uintptr_t size;
  std::uintptr_t align;
  std::uintptr_t index;
  const void* initial;
};

// One thread's variables, indexed from 1; on a list of all threads' sets,
// so that unload frees those of threads still running.
struct ThreadSet {
  ThreadSet* next;
  ThreadSet* previous;
  std::uintptr_t capacity;
  bool may_fail;       // set while PrepareThreadLocals runs: a failed allocation returns null
  void* variables[1];  // [capacity], the allocations of the variables
};

SRWLOCK g_lock = SRWLOCK_INIT;
DWORD g_slot = TLS_OUT_OF_INDEXES;
std::uintptr_t g_variables = 0;  // indexes handed out
ThreadSet* g_sets = nullptr;

void* TryAllocate(std::size_t size) {
  if (zel::test::ThreadLocalAllocationFails()) return nullptr;
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

// For code that cannot be given a null: the run-time's own version aborts.
// The exported calls never get here for lack of memory, since they make
// their thread's blocks (PrepareThreadLocals) before anything can throw.
void* Allocate(std::size_t size) {
  void* p = TryAllocate(size);
  if (p == nullptr) __builtin_trap();
  return p;
}

void Free(void* p) {
  HeapFree(GetProcessHeap(), 0, p);
}

// The variable's storage is allocated with a word before it that holds the
// allocation itself, so that any alignment can be met.
void* NewVariable(const EmulatedVariable& v, bool may_fail) {
  const std::uintptr_t align = v.align > sizeof(void*) ? v.align : sizeof(void*);
  const std::size_t bytes = v.size + align + sizeof(void*);
  unsigned char* block =
      static_cast<unsigned char*>(may_fail ? TryAllocate(bytes) : Allocate(bytes));
  if (block == nullptr) return nullptr;
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
  at = (at + align - 1) & ~(align - 1);
  void* storage = reinterpret_cast<void*>(at);
  reinterpret_cast<void**>(storage)[-1] = block;
  if (v.initial != nullptr) std::memcpy(storage, v.initial, v.size);
  return storage;
}

void FreeVariable(void* storage) {
  if (storage != nullptr) Free(reinterpret_cast<void**>(storage)[-1]);
}

void Unlink(ThreadSet* set) {
  if (set->previous != nullptr)
    set->previous->next = set->next;
  else
    g_sets = set->next;
  if (set->next != nullptr) set->next->previous = set->previous;
}

void FreeSet(ThreadSet* set) {
  for (std::uintptr_t i = 0; i < set->capacity; ++i) FreeVariable(set->variables[i]);
  Free(set);
}

// The TLS index, taken on first use; false if the system has none left.
bool EnsureSlot() {
  if (__atomic_load_n(&g_slot, __ATOMIC_ACQUIRE) != TLS_OUT_OF_INDEXES) return true;
  AcquireSRWLockExclusive(&g_lock);
  if (g_slot == TLS_OUT_OF_INDEXES) __atomic_store_n(&g_slot, TlsAlloc(), __ATOMIC_RELEASE);
  const bool taken = g_slot != TLS_OUT_OF_INDEXES;
  ReleaseSRWLockExclusive(&g_lock);
  return taken;
}

// The first use of a variable gives it its index, and the first use on a
// thread takes the TLS index.
std::uintptr_t IndexOf(EmulatedVariable* v) {
  std::uintptr_t index = __atomic_load_n(&v->index, __ATOMIC_ACQUIRE);
  if (index != 0) return index;
  if (!EnsureSlot()) __builtin_trap();  // as Allocate: never on an exported call's path
  AcquireSRWLockExclusive(&g_lock);
  index = v->index;
  if (index == 0) {
    index = ++g_variables;
    __atomic_store_n(&v->index, index, __ATOMIC_RELEASE);
  }
  ReleaseSRWLockExclusive(&g_lock);
  return index;
}

// The calling thread's set, grown to hold `index` (null if that fails and
// `may_fail`).
ThreadSet* SetFor(std::uintptr_t index, bool may_fail) {
  ThreadSet* set = static_cast<ThreadSet*>(TlsGetValue(g_slot));
  if (set != nullptr && index <= set->capacity) return set;
  const std::uintptr_t capacity = index + 8;
  const std::size_t bytes = sizeof(ThreadSet) + (capacity - 1) * sizeof(void*);
  ThreadSet* grown = static_cast<ThreadSet*>(may_fail ? TryAllocate(bytes) : Allocate(bytes));
  if (grown == nullptr) return nullptr;
  grown->capacity = capacity;
  AcquireSRWLockExclusive(&g_lock);
  if (set != nullptr) {
    std::memcpy(grown->variables, set->variables, set->capacity * sizeof(void*));
    Unlink(set);
    Free(set);
  }
  grown->next = g_sets;
  if (g_sets != nullptr) g_sets->previous = grown;
  g_sets = grown;
  ReleaseSRWLockExclusive(&g_lock);
  TlsSetValue(g_slot, grown);
  return grown;
}

}  // namespace

// The compiler's entry points, under the names and with the parameter types
// of GCC's built-in declarations.
extern "C" void* __emutls_get_address(void* object) {
  EmulatedVariable* v = static_cast<EmulatedVariable*>(object);
  // TlsGetValue clears the last-error value; callers keep theirs. Saved by
  // hand, not by platform/last_error.h: this runs under fault guards too,
  // where nothing holds a destructor.
  const DWORD saved = GetLastError();
  const std::uintptr_t index = IndexOf(v);
  ThreadSet* set = SetFor(index, false);
  void*& storage = set->variables[index - 1];
  if (storage == nullptr) storage = NewVariable(*v, set->may_fail);
  SetLastError(saved);
  return storage;
}

extern "C" void __emutls_register_common(void* object, std::uintptr_t size, std::uintptr_t align,
                                         void* initial) {
  EmulatedVariable* v = static_cast<EmulatedVariable*>(object);
  if (v->size < size) {
    v->size = size;
    v->initial = nullptr;
  }
  if (v->align < align) v->align = align;
  if (initial != nullptr && size == v->size) v->initial = initial;
}

namespace zel {

bool PrepareThreadLocals() {
  const DWORD saved = GetLastError();
  bool ready = false;
  if (EnsureSlot()) {
    // Room for every variable known so far and a few more, so that the
    // first use of one not yet known does not grow the set.
    ThreadSet* set = SetFor(__atomic_load_n(&g_variables, __ATOMIC_ACQUIRE) + 1, true);
    if (set != nullptr) {
      set->may_fail = true;
      ready = __cxxabiv1::__cxa_get_globals() != nullptr;
      set->may_fail = false;
    }
  }
  SetLastError(saved);
  return ready;
}

void ReleaseThreadLocals() {
  if (g_slot == TLS_OUT_OF_INDEXES) return;
  ThreadSet* set = static_cast<ThreadSet*>(TlsGetValue(g_slot));
  if (set == nullptr) return;
  TlsSetValue(g_slot, nullptr);
  AcquireSRWLockExclusive(&g_lock);
  Unlink(set);
  ReleaseSRWLockExclusive(&g_lock);
  FreeSet(set);
}

void ReleaseAllThreadLocals() {
  AcquireSRWLockExclusive(&g_lock);
  while (g_sets != nullptr) {
    ThreadSet* set = g_sets;
    Unlink(set);
    FreeSet(set);
  }
  if (g_slot != TLS_OUT_OF_INDEXES) TlsFree(g_slot);
  g_slot = TLS_OUT_OF_INDEXES;
  ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace zel

#ifdef ZELLIB_TEST_HOOKS
namespace zel {

void HoldThreadLocalsLockForever() {
  AcquireSRWLockExclusive(&g_lock);
  for (;;) Sleep(INFINITE);
}

}  // namespace zel
#endif
