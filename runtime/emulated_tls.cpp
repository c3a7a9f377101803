// see emulated_tls.h

#include "runtime/emulated_tls.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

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
  void* variables[1];  // [capacity], the allocations of the variables
};

SRWLOCK g_lock = SRWLOCK_INIT;
DWORD g_slot = TLS_OUT_OF_INDEXES;
std::uintptr_t g_variables = 0;  // indexes handed out
ThreadSet* g_sets = nullptr;

void* Allocate(std::size_t size) {
  void* p = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  if (p == nullptr) __builtin_trap();  // as the run-time's own version aborts
  return p;
}

void Free(void* p) {
  HeapFree(GetProcessHeap(), 0, p);
}

// The variable's storage is allocated with a word before it that holds the
// allocation itself, so that any alignment can be met.
void* NewVariable(const EmulatedVariable& v) {
  const std::uintptr_t align = v.align > sizeof(void*) ? v.align : sizeof(void*);
  unsigned char* block = static_cast<unsigned char*>(Allocate(v.size + align + sizeof(void*)));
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

// The first use of a variable gives it its index, and the first use on a
// thread takes the TLS index.
std::uintptr_t IndexOf(EmulatedVariable* v) {
  std::uintptr_t index = __atomic_load_n(&v->index, __ATOMIC_ACQUIRE);
  if (index != 0) return index;
  AcquireSRWLockExclusive(&g_lock);
  if (g_slot == TLS_OUT_OF_INDEXES) g_slot = TlsAlloc();
  index = v->index;
  if (index == 0) {
    index = ++g_variables;
    __atomic_store_n(&v->index, index, __ATOMIC_RELEASE);
  }
  ReleaseSRWLockExclusive(&g_lock);
  return index;
}

// The calling thread's set, grown to hold `index`.
ThreadSet* SetFor(std::uintptr_t index) {
  ThreadSet* set = static_cast<ThreadSet*>(TlsGetValue(g_slot));
  if (set != nullptr && index <= set->capacity) return set;
  const std::uintptr_t capacity = index + 8;
  ThreadSet* grown =
      static_cast<ThreadSet*>(Allocate(sizeof(ThreadSet) + (capacity - 1) * sizeof(void*)));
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
  ThreadSet* set = SetFor(index);
  void*& storage = set->variables[index - 1];
  if (storage == nullptr) storage = NewVariable(*v);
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
