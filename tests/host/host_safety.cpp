// A host program's process stays as it was, however long it uses ZelLib.dll.
// The cases check:
// - its own exceptions after the module caught faults and was unloaded;
// - its TLS and FLS indexes over many load cycles;
// - its stack guard pages when a call runs short of stack;
// - its own vectored handlers' faults and re-entry;
// - the module's own memory passed as data.
// And a host's mistakes cost it nothing:
// - overlapping buffers;
// - a stack of its own that the thread block does not describe, or
//   describes in StackBase and StackLimit only;
// - its own dead stack, the call's own arguments and return address, or its
//   thread block passed as data;
// - threads and fibers that die or stop inside a call, or leave it without
//   unwinding. No other call waits for them;
// - no memory for a thread's first exception;
// - a process that ends while a killed thread held a lock.
//
//   host_safety CASE
//   host_safety --list      prints the cases, one a line
//
// The cases are written once, in host_safety_cases.inc. Each runs in a
// process of its own, since some failures end the process or hang it. A
// thread that times out catches a hang. Prints PASS or FAIL lines; the exit
// code is 0 only when every check passed.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/thread_block.h"
#include "tests/consumer/process_machine.h"
#include "tests/host/foreign_stack.h"
#include "tests/host/host_seh.h"
#include "tests/host/on_demand_memory.h"
#include "tests/host/process_resources.h"
#include "tests/host/stack_overflow.h"
#include "tests/host/thread_stack.h"
#include "tests/wine/checked_call.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

int g_failed = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  if (!ok) ++g_failed;
}

std::string Describe(const Outcome& o) {
  char text[64];
  std::snprintf(text, sizeof text, "result %d, code 0x%08lx", o.result, o.code);
  return text;
}

const char kKey[33] = "host safety key, thirty-two char";

// A call that succeeds, and one that faults inside the module (a null key is
// counted before anything else is touched).
Outcome GoodCall(const Module& dll) {
  unsigned char data[32] = {1, 2, 3}, iv[16];
  return Call(dll.encrypt, data, 4, 8, iv, kKey, 32);
}
Outcome FaultingCall(const Module& dll) {
  unsigned char data[32] = {}, iv[16];
  return Call(dll.encrypt, data, 4, 8, iv, nullptr, 32);
}
// A good call made on another thread finishes: nothing it needs is held.
void ExpectCallsStillRun(const Module& dll, const std::string& after) {
  Outcome o{};
  const bool finished = RunOnThread([&] { o = GoodCall(dll); }, 1 << 20, 10000);
  Check(finished && o == kSuccess, "a later call on another thread finishes after " + after +
                                       (finished ? " (" + Describe(o) + ")" : " (it hangs)"));
}

bool IsStackOverflow(const EXCEPTION_RECORD* r) {
  return r->ExceptionCode == STATUS_STACK_OVERFLOW;
}

volatile bool g_keepRecursing = true;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  return g_keepRecursing ? Recurse(depth + 1) + frame[0] : 0;
}

// The thread's own later overflow reaches the host's own handler: its stack
// guard page is still armed.
bool HostOverflowIsCaught() {
  DWORD code = 0;
  return !HostTry([] { Recurse(0); }, IsStackOverflow, &code) && code == STATUS_STACK_OVERFLOW;
}

// 1. After a caught fault and an unload, the host's own exceptions work.
void UnloadAfterFault() {
  {
    Module dll("ZelLib.dll");
    Check(dll.loaded(), "loaded");
    Check(FaultingCall(dll) == Failure(ERR_FATAL), "a null key fails with ERR_FATAL");
  }
  DWORD code = 0;
  const bool returned =
      HostTry([] { *static_cast<volatile int*>(nullptr) = 1; }, AnyException, &code);
  Check(!returned && code == EXCEPTION_ACCESS_VIOLATION, "the host's own access violation");
  Check(IsBadReadPtr(reinterpret_cast<void*>(16), 4) != 0, "IsBadReadPtr");
  OutputDebugStringA("host safety\n");
  Check(true, "OutputDebugStringA");
  const bool raised =
      HostTry([] { RaiseException(0xE06D7363, 0, 0, nullptr); }, AnyException, &code);
  Check(!raised && code == 0xE06D7363, "a C++ exception of another compiler");
}

// 2. Load, calls, a faulting call, unload: no TLS or FLS index is lost.
void TlsAfterFaultCycles() {
  { Module warm("ZelLib.dll"); }
  const int before = FreeTlsIndexes(), fls_before = FreeFlsIndexes();
  for (int i = 0; i < 300; ++i) {
    Module dll("ZelLib.dll");
    GoodCall(dll);
    FaultingCall(dll);
  }
  const int after = FreeTlsIndexes(), fls_after = FreeFlsIndexes();
  Check(after == before, "free TLS indexes before and after 300 cycles: " + std::to_string(before) +
                             " -> " + std::to_string(after));
  Check(fls_after == fls_before,
        "free FLS indexes before and after 300 cycles: " + std::to_string(fls_before) + " -> " +
            std::to_string(fls_after));
}

// 3 and 4. Calls made with little stack left, in steps from well above the
// calls' need down to a page above the thread's guard page: each returns a
// result, none leaves anything held, and the thread's guard page
// survives every one (the calls' stack bound refuses the short ones). The
// guard page is looked at, and where the platform hands stack overflows to
// frame handlers, the thread's own later overflow must reach its handler.
// 64-bit calls need more stack: their steps start higher.
void ShortStack(const Module& dll, Outcome (*call)(const Module&)) {
  int succeeded = 0, refused = 0;
  const bool delivered = PlatformDeliversStackOverflows();
  if (!delivered)
    std::printf(
        "this platform hands no stack overflow to a frame handler: the guard page is "
        "checked by its protection alone\n");
  const std::size_t highest = sizeof(void*) == 8 ? 56 * 1024 : 40 * 1024;
  for (std::size_t left = highest; left >= 9 * 1024; left -= 256) {
    Outcome o{};
    bool guard_ok = false;
    DWORD code = 0;
    bool returned = false;
    const bool finished = RunOnThread(
        [&] {
          CallWithStackLeft(
              left, [&] { returned = HostTry([&] { o = call(dll); }, AnyException, &code); });
          guard_ok = StackGuardPageArmed() && (!delivered || HostOverflowIsCaught());
        },
        256 << 10, 10000);
    const std::string step = std::to_string(left) + " bytes left";
    if (!finished) {
      Check(false, step + ": the call hangs");
      return;
    }
    const bool sound = returned && (o == kSuccess || o == Failure(ERR_FATAL));
    if (!sound || !guard_ok) {
      Check(
          false,
          step + ": " +
              (returned ? Describe(o) : "an exception reached the host: " + std::to_string(code)) +
              (guard_ok ? ""
                        : "; the guard page is gone or the host's own overflow was not caught"));
      return;
    }
    ++(o == kSuccess ? succeeded : refused);
    Outcome later{};
    if (!RunOnThread([&] { later = GoodCall(dll); }, 1 << 20, 10000) || !(later == kSuccess)) {
      Check(false, step + ": a later call on another thread does not finish or fails");
      return;
    }
  }
  Check(true, "every step returned a result and kept the guard page, and calls went on (" +
                  std::to_string(succeeded) + " succeeded, " + std::to_string(refused) +
                  " failed with ERR_FATAL)");
}

void ShortStackThroughTheBound(Outcome (*call)(const Module&)) {
  Module dll("ZelLib.dll");
  ShortStack(dll, call);
  if (call == GoodCall) Check(GoodCall(dll) == kSuccess, "the same call with the stack it needs");
}

void ShortStackGoodCall() {
  ShortStackThroughTheBound(GoodCall);
}

void ShortStackFaultingCall() {
  ShortStackThroughTheBound(FaultingCall);
}

// 4. A key that runs into a guard page of the host's: the call fails, and the
// page is a guard page again afterwards.
void HostGuardPageSurvives() {
  Module dll("ZelLib.dll");
  char* pages = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT, PAGE_READWRITE));
  DWORD old;
  VirtualProtect(pages + 4096, 4096, PAGE_READWRITE | PAGE_GUARD, &old);
  std::memset(pages, 'k', 4096);  // no terminator before the guard page
  for (int i = 0; i < 20; ++i) {
    unsigned char data[16] = {}, iv[16];
    const Outcome o = Call(dll.encrypt, data, 4, 4, iv, pages + 4096 - 10, 16);
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(pages + 4096, &info, sizeof info);
    if (!(o == Failure(ERR_FATAL)) || (info.Protect & PAGE_GUARD) == 0) {
      Check(false, "call " + std::to_string(i) + ": " + Describe(o) +
                       ((info.Protect & PAGE_GUARD) ? "" : "; the guard page was disarmed"));
      return;
    }
  }
  Check(true,
        "20 calls with a key running into the host's guard page: ERR_FATAL, page still guarded");
}

// 5a. The host's vectored handler, running for the module's fault, faults in
// msvcrt under a handler of its own: that handler gets its exception.
using StrlenFn = size_t(__cdecl*)(const char*);
StrlenFn g_strlen;
bool g_inHostHandler = false;
int g_hostHandlerCaught = 0;

LONG CALLBACK FaultsUnderItsOwnHandler(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || g_inHostHandler)
    return EXCEPTION_CONTINUE_SEARCH;
  g_inHostHandler = true;
  DWORD code = 0;
  if (!HostTry([] { g_strlen(nullptr); }, AnyException, &code) &&
      code == EXCEPTION_ACCESS_VIOLATION)
    ++g_hostHandlerCaught;
  g_inHostHandler = false;
  return EXCEPTION_CONTINUE_SEARCH;
}

void HostHandlerFaultIsTheHosts() {
  Module dll("ZelLib.dll");
  g_strlen = reinterpret_cast<StrlenFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "strlen")));
  PVOID handler = AddVectoredExceptionHandler(1, FaultsUnderItsOwnHandler);
  const Outcome o = FaultingCall(dll);
  RemoveVectoredExceptionHandler(handler);
  Check(g_hostHandlerCaught == 1, "the host's handler caught its own fault (" +
                                      std::to_string(g_hostHandlerCaught) + " times)");
  Check(o == Failure(ERR_FATAL), "the module's call still fails with ERR_FATAL: " + Describe(o));
  ExpectCallsStillRun(dll, "the host's handler");
}

// 5b. A host that commits memory on demand from a vectored handler it
// registered before the module was loaded.
void HostCommitsOnDemand() {
  OnDemandMemory on_demand(1 << 16);
  Module dll("ZelLib.dll");
  // Zero bytes once committed: an empty key string whose 16 bytes are zeros.
  const char* key = on_demand.data();
  const unsigned char* iv = reinterpret_cast<unsigned char*>(on_demand.data() + 8192);
  unsigned char data[32], plain[32], zero_iv[16] = {};
  for (int i = 0; i < 32; ++i) plain[i] = data[i] = (unsigned char)(7 * i);
  // decrypt reads its vector without a probe: uncommitted memory too.
  const Outcome d = Call(dll.decrypt, data, 4, 4, const_cast<unsigned char*>(iv), key, 32);
  Check(d == kSuccess, "decrypt with key and vector in on-demand memory: " + Describe(d));
  const Outcome e = Call(dll.decrypt, plain, 4, 4, zero_iv, std::string(16, '\0').c_str(), 32);
  Check(e == kSuccess && std::memcmp(data, plain, 32) == 0, "the same as with ordinary memory");
}

// 6. The host's vectored handler calls into the module while the module's
// own fault is dispatched on that thread: the inner call fails at once.
const Module* g_reentered;
Outcome g_inner{-1, 0};
bool g_reentering = false;

LONG CALLBACK CallsTheModule(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || g_reentering)
    return EXCEPTION_CONTINUE_SEARCH;
  g_reentering = true;
  g_inner = GoodCall(*g_reentered);
  g_reentering = false;
  return EXCEPTION_CONTINUE_SEARCH;
}

void ReentryFromVectoredHandler() {
  Module dll("ZelLib.dll");
  g_reentered = &dll;
  PVOID handler = AddVectoredExceptionHandler(1, CallsTheModule);
  Outcome outer{};
  const bool finished = RunOnThread([&] { outer = FaultingCall(dll); }, 1 << 20, 10000);
  RemoveVectoredExceptionHandler(handler);
  Check(finished, "the call with a re-entering handler finishes");
  if (!finished) return;
  Check(g_inner == Failure(ERR_FATAL), "the re-entered call fails at once: " + Describe(g_inner));
  Check(outer == Failure(ERR_FATAL), "the outer call fails with ERR_FATAL: " + Describe(outer));
  ExpectCallsStillRun(dll, "re-entry");
}

// 7. The module's own writable sections are not data.
void ModuleMemoryIsNotData() {
  Module dll("ZelLib.dll");
  const auto* base = reinterpret_cast<unsigned char*>(dll.handle());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  int tried = 0;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0) continue;
    unsigned char* own = const_cast<unsigned char*>(base) + section->VirtualAddress;
    unsigned char iv[16];
    const Outcome o = Call(dll.encrypt, own, 4, 4, iv, kKey, 32);
    Check(o == Failure(ERR_NOT_WRITABLE), std::string("data in the module's ") +
                                              reinterpret_cast<const char*>(section->Name) + ": " +
                                              Describe(o));
    const Outcome v = Call(dll.encrypt, iv, 4, 4, own, kKey, 16);
    Check(v == Failure(ERR_NOT_WRITABLE), "a vector there: " + Describe(v));
    ++tried;
  }
  Check(tried > 0, "the module has writable sections");
  Check(GoodCall(dll) == kSuccess && GoodCall(dll) == kSuccess, "later calls work");
}

// 8. Overlapping buffers, where the call writes one of the two, are refused
// before anything is written: nothing in the arena changes. Two buffers that
// are both only read (decrypt's key inside its vector) may overlap.
struct OverlapCase {
  const char* what;
  int call;  // 0 encrypt, 1 encryptKeys, 2 decrypt
  int nb, nk;
  int data, iv, key;  // offsets in the arena
  int key_chars;      // the key string's length (encryptKeys: a zero-filled key)
  DWORD expected;     // 0: the call succeeds
};

const OverlapCase kOverlapCases[] = {
    {"encryptKeys, key == iv", 1, 4, 8, 128, 0, 0, 0, ERR_FATAL},
    {"encryptKeys, key inside data", 1, 4, 8, 0, 192, 16, 0, ERR_FATAL},
    {"encryptKeys, iv over the key's end", 1, 4, 8, 0, 220, 192, 0, ERR_FATAL},
    {"encryptKeys, iv inside data", 1, 4, 8, 0, 32, 192, 0, ERR_NOT_WRITABLE},
    {"encrypt, iv over data's end", 0, 4, 8, 0, 56, 192, 32, ERR_NOT_WRITABLE},
    {"encrypt, iv over the key string", 0, 4, 8, 0, 200, 192, 32, ERR_NOT_WRITABLE},
    {"encrypt, iv over key bytes past a short string", 0, 4, 8, 0, 210, 192, 1, ERR_NOT_WRITABLE},
    {"encrypt, key inside data", 0, 4, 8, 0, 192, 32, 16, ERR_NOT_WRITABLE},
    {"decrypt, iv over data's end", 2, 4, 8, 0, 48, 192, 32, ERR_NOT_WRITABLE},
    {"decrypt, key inside data", 2, 4, 8, 0, 128, 16, 32, ERR_NOT_WRITABLE},
    {"decrypt, key inside its vector (both read)", 2, 8, 4, 0, 128, 136, 16, 0},
};

void OverlappingBuffers() {
  Module dll("ZelLib.dll");
  CipherCall calls[] = {dll.encrypt, dll.encryptKeys, dll.decrypt};
  for (const OverlapCase& c : kOverlapCases) {
    unsigned char arena[256];
    for (int i = 0; i < 256; ++i) arena[i] = (unsigned char)(0x80 | (i * 7));  // no zero byte
    if (c.call == 1) {
      std::memset(arena + c.key, 0, std::size_t(4 * c.nk + 1));
    } else {
      std::memset(arena + c.key, 'k', std::size_t(c.key_chars));
      arena[c.key + c.key_chars] = 0;
    }
    unsigned char before[256];
    std::memcpy(before, arena, sizeof arena);
    const Outcome o = Call(calls[c.call], arena + c.data, c.nb, c.nk, arena + c.iv, arena + c.key,
                           unsigned(16 * c.nb));
    if (c.expected == 0) {
      Check(o == kSuccess, std::string(c.what) + ": allowed, " + Describe(o));
    } else {
      Check(o == Failure(c.expected) && std::memcmp(before, arena, sizeof arena) == 0,
            std::string(c.what) + ": " + Describe(o) +
                (std::memcmp(before, arena, sizeof arena) == 0 ? ", nothing written"
                                                               : ", the buffers were written"));
    }
  }
  Check(GoodCall(dll) == kSuccess, "later calls work");
}

// 9. A call made on a stack of the host's own that the thread block does not
// describe fails at once with ERR_FATAL and writes nothing there below its
// own entry: no frame handler could catch a fault on such a stack. A fiber's
// stack is described in the thread block: calls on it work.
struct ForeignCalls {
  const Module* dll;
  Outcome good, faulting;
};

struct FiberCall {
  const Module* dll;
  void* main;
  Outcome o;
};

void WINAPI CallOnFiber(void* p) {
  auto* f = static_cast<FiberCall*>(p);
  f->o = GoodCall(*f->dll);
  SwitchToFiber(f->main);
}

void ForeignStack() {
  Module dll("ZelLib.dll");
  constexpr std::size_t kBytes = 256 << 10;
  unsigned char* stack =
      static_cast<unsigned char*>(VirtualAlloc(nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE));
  std::memset(stack, 0xA5, kBytes);
  ForeignCalls calls{&dll, {-1, 0}, {-1, 0}};
  zel_test_call_on_stack(
      stack + kBytes,
      [](void* p) {
        auto* c = static_cast<ForeignCalls*>(p);
        c->good = GoodCall(*c->dll);
        c->faulting = FaultingCall(*c->dll);
      },
      &calls);
  std::size_t lowest = 0;
  while (lowest < kBytes && stack[lowest] == 0xA5) ++lowest;
  const std::size_t written = kBytes - lowest;
  VirtualFree(stack, 0, MEM_RELEASE);
  Check(calls.good == Failure(ERR_FATAL), "a good call there is refused: " + Describe(calls.good));
  Check(calls.faulting == Failure(ERR_FATAL),
        "a call with a null key there is refused: " + Describe(calls.faulting));
  Check(written < 2048, "bytes written on that stack below its top: " + std::to_string(written));

  FiberCall fiber_call{&dll, ConvertThreadToFiber(nullptr), {-1, 0}};
  void* fiber = CreateFiber(256 << 10, CallOnFiber, &fiber_call);
  SwitchToFiber(fiber);
  DeleteFiber(fiber);
  ConvertFiberToThread();
  Check(fiber_call.o == kSuccess, "a call on a fiber works: " + Describe(fiber_call.o));
  Check(GoodCall(dll) == kSuccess, "later calls work");
}

// 9b. A stack of the host's own that the host switched to and described in
// the thread block's StackBase and StackLimit only, as some coroutine and
// fiber libraries do: DeallocationStack still names the thread's own
// reservation, far from this stack. The module counts the room from
// StackLimit, since nothing below it is known to be the host's. With enough
// room a call runs there, and a fault in it is caught. With too little, or
// with a stack pointer outside [StackLimit, StackBase), it fails at once
// with ERR_FATAL. The memory below the described stack is the host's other
// data: nothing there may change.
struct DescribedStackCase {
  const char* what;
  std::size_t limit, base, sp;  // offsets in the host's block, below its top
  bool runs;                    // calls run; else both fail with ERR_FATAL
};

constexpr std::size_t kHostBlock = 512 << 10;

const DescribedStackCase kDescribedStackCases[] = {
    {"256 KiB described, called from its top", 256 << 10, 0, 0, true},
    {"4 KiB described, called from its top", 4 << 10, 0, 0, false},
    {"256 KiB described, called 8 KiB below its limit", 256 << 10, 0, 264 << 10, false},
    {"256 KiB described, called 8 KiB above its base", 264 << 10, 8 << 10, 0, false},
};

struct DescribedStackCalls {
  const Module* dll;
  void* limit;
  void* base;
  Outcome good, faulting;
};

void DescribedStack() {
  Module dll("ZelLib.dll");
  NT_TIB* tib = reinterpret_cast<NT_TIB*>(zel::ThreadBlock());
  for (const DescribedStackCase& c : kDescribedStackCases) {
    // Above the thread's own stack: the thread block's reservation lies
    // below this block, so an old measure from it finds room.
    unsigned char* block = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, kHostBlock, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
    const MEMORY_BASIC_INFORMATION own = [] {
      MEMORY_BASIC_INFORMATION info{};
      VirtualQuery(&info, &info, sizeof info);
      return info;
    }();
    Check(block > static_cast<unsigned char*>(own.AllocationBase),
          std::string(c.what) + ": the block lies above the thread's own stack");
    std::memset(block, 0xA5, kHostBlock);
    unsigned char* top = block + kHostBlock;
    DescribedStackCalls calls{&dll, top - c.limit, top - c.base, {-1, 0}, {-1, 0}};
    unsigned char* sp = top - c.sp;
    void* const saved_limit = tib->StackLimit;
    void* const saved_base = tib->StackBase;
    zel_test_call_on_stack(
        sp,
        [](void* p) {
          auto* calls = static_cast<DescribedStackCalls*>(p);
          NT_TIB* own_tib = reinterpret_cast<NT_TIB*>(zel::ThreadBlock());
          void* const limit = own_tib->StackLimit;
          void* const base = own_tib->StackBase;
          own_tib->StackLimit = calls->limit;
          own_tib->StackBase = calls->base;
#if defined(__x86_64__)
          // Wine's 64-bit dispatcher hands a fault to the thread's start
          // frame, which it links here, before any frame on a stack that
          // lies above it: the unhandled-exception path. Windows does not
          // use the field on x86-64.
          auto* const chain = own_tib->ExceptionList;
          own_tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(-1);
#endif
          calls->good = GoodCall(*calls->dll);
          calls->faulting = FaultingCall(*calls->dll);
#if defined(__x86_64__)
          own_tib->ExceptionList = chain;
#endif
          own_tib->StackLimit = limit;
          own_tib->StackBase = base;
        },
        &calls);
    Check(tib->StackLimit == saved_limit && tib->StackBase == saved_base,
          std::string(c.what) + ": the thread block is as it was");
    // The lowest byte that changed: within the described stack for calls
    // that ran, no more than the refusal's own frames below the stack
    // pointer for calls that were refused.
    std::size_t lowest = 0;
    while (lowest < kHostBlock && block[lowest] == 0xA5) ++lowest;
    const unsigned char* floor = c.runs ? static_cast<unsigned char*>(calls.limit) : sp - 2048;
    const bool kept = block + lowest >= floor;
    VirtualFree(block, 0, MEM_RELEASE);
    const Outcome good = c.runs ? kSuccess : Failure(ERR_FATAL);
    Check(calls.good == good && calls.faulting == Failure(ERR_FATAL) && kept,
          std::string(c.what) + ": good call " + Describe(calls.good) + ", faulting call " +
              Describe(calls.faulting) + ", lowest byte written " +
              std::to_string(top - (block + lowest)) + " bytes below the block's top" +
              (kept ? "" : ", below what the host described"));
  }
  Check(GoodCall(dll) == kSuccess, "later calls work");
}

// 10. The calling thread's own stack below its caller's stack pointer and
// its thread block are refused as data, as the module's own memory is: a
// vector or data buffer with ERR_NOT_WRITABLE, an encryptKeys key buffer with
// ERR_FATAL, before anything is written there. Below the caller lie the
// call's own arguments, return address and frames. A dangling pointer to a
// local of a function that just returned lands there. The stub places each
// buffer at its offset from the stack pointer at its call instruction, and
// sees whether the call came back to it with the caller's registers kept
// (tests/wine/checked_call.h).
enum class Where { kStack, kThreadBlock };

struct OwnThreadCase {
  const char* what;
  int which;  // the buffer placed: 0 data, 1 the vector, 2 encryptKeys' key
  Where where;
  std::intptr_t offset;  // from the stack pointer at the call instruction
  unsigned bytes;        // data's length; the vector and the key are 16 bytes
};

// The call's arguments above the stack pointer at its call instruction:
// stdcall's six 4-byte ones; on x86-64 the 32-byte home area and two stack
// arguments.
constexpr std::intptr_t kArgumentBytes = sizeof(void*) == 8 ? 48 : 24;

const OwnThreadCase kOwnThreadCases[] = {
    {"data at [sp-32, sp): the return address and the call's frame", 0, Where::kStack, -32, 32},
    {"data at [sp-16, sp): the return address", 0, Where::kStack, -16, 16},
    {"data at [sp-48, sp-16): the call's first frame", 0, Where::kStack, -48, 32},
    {"data 2 KiB below the caller", 0, Where::kStack, -2048, 32},
    {"data at [sp, sp+16): the call's own arguments", 0, Where::kStack, 0, 16},
    {"data over the last 16 bytes of the arguments", 0, Where::kStack, kArgumentBytes - 16, 16},
    {"data over the thread block", 0, Where::kThreadBlock, 0, 32},
    {"a vector at [sp-16, sp): the return address", 1, Where::kStack, -16, 16},
    {"a vector 2 KiB below the caller", 1, Where::kStack, -2048, 16},
    {"a vector over the last 16 bytes of the arguments", 1, Where::kStack, kArgumentBytes - 16, 16},
    {"a vector over the thread block", 1, Where::kThreadBlock, 0, 16},
    {"an encryptKeys key at [sp-16, sp): the return address", 2, Where::kStack, -16, 16},
    {"an encryptKeys key over the last 16 bytes of the arguments", 2, Where::kStack,
     kArgumentBytes - 16, 16},
    {"an encryptKeys key over the thread block", 2, Where::kThreadBlock, 0, 16},
};

void OwnThreadIsNotData() {
  Module dll("ZelLib.dll");
  for (const OwnThreadCase& c : kOwnThreadCases) {
    std::printf("%s ...\n", c.what);  // a crash ends the process after this line
    std::fflush(stdout);
    unsigned char data[32], iv[16];
    char key[17] = {};  // encryptKeys draws its key into a zero-filled buffer
    std::memset(data, 0x3C, sizeof data);
    std::memset(iv, 0x4D, sizeof iv);
    auto word = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const std::uintptr_t placed =
        c.where == Where::kStack ? std::uintptr_t(c.offset) : word(zel::ThreadBlock());
    CheckedCall call{{word(data), 4, 8, word(iv), word(kKey), 32}, dll.encrypt, 0};
    const int slot = c.which == 0 ? 0 : c.which == 1 ? 3 : 4;
    if (c.which == 2) {
      call.fn = dll.encryptKeys;
      call.args[2] = 4;
      call.args[4] = word(key);
    }
    call.args[slot] = placed;
    if (c.which == 0) call.args[5] = c.bytes;
    if (c.where == Where::kStack) call.relative = std::uintptr_t(1) << slot;
    Outcome o{};
    const CallerState state = CheckCall(call, &o);
    const DWORD expected = c.which == 2 ? ERR_FATAL : ERR_NOT_WRITABLE;
    // A vector is refused before its draw, a key before the vector's.
    const bool untouched = (c.which == 0 || data[0] == 0x3C) && (c.which != 2 || iv[0] == 0x4D);
    const bool kept = state.stack_moved == 0 && state.changed == 0;
    Check(o == Failure(expected) && untouched && kept,
          std::string(c.what) + ": " + Describe(o) + (untouched ? "" : ", a buffer was written") +
              (kept ? "" : ", the caller's registers or stack pointer changed"));
  }
  Check(GoodCall(dll) == kSuccess, "later calls work");
}

// 11 to 14. A call that dies, or is stopped, costs only itself: no other
// call waits for it, on any thread or fiber, not even while it is still
// inside its call. The call is made on the test build, so that the engine
// set can be counted: each of these calls holds an engine with its key
// schedule (decrypt's vector faults in the CBC pass, after MakeKey), which
// must not be used again, and whose key part is cleared as soon as the
// module learns that the call is gone.
Outcome DecryptWithBadVector(const Module& dll) {
  unsigned char data[32] = {};
  return Call(dll.decrypt, data, 4, 4, UnmappedAddress(), "sixteen byte key", 32);
}

// Good calls on the calling thread and on another, both of which must finish
// (the other within the hang timeout) while `what` holds.
void ExpectOtherCallsRun(const Module& dll, const std::string& what) {
  Check(GoodCall(dll) == kSuccess, "a call on this thread runs while " + what);
  ExpectCallsStillRun(dll, what);
}

std::string Counted(const TestModule::Engines& e) {
  return std::to_string(e.records) + " records, " + std::to_string(e.engines) + " engines, " +
         std::to_string(e.held) + " held";
}

// The engine set holds no call's engine any more, and every key part is
// clear: the gone call's record is marked, its key part wiped.
void ExpectNoEngineHeld(const TestModule& dll, const std::string& after) {
  const TestModule::Engines e = dll.CountEngines();
  Check(e.held == 0 && dll.engineKeyIsClear() == 1,
        "after " + after + " no engine is held and every key part is clear (" + Counted(e) + ")");
}

DWORD g_dyingThread = 0;
HANDLE g_inside = nullptr;
HANDLE g_go = nullptr;

// Run by the host's vectored handler on the dying thread during its call's
// fault: says so, and waits for the test's go.
void InsideTheCall() {
  SetEvent(g_inside);
  WaitForSingleObject(g_go, INFINITE);
}

LONG CALLBACK EndsTheThread(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
      GetCurrentThreadId() == g_dyingThread) {
    InsideTheCall();
    ExitThread(3);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG CALLBACK StaysInTheHandler(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
      GetCurrentThreadId() == g_dyingThread) {
    InsideTheCall();
    for (;;) Sleep(INFINITE);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

const Module* g_module = nullptr;

DWORD WINAPI CallThatFaults(void*) {
  g_dyingThread = GetCurrentThreadId();
  DecryptWithBadVector(*g_module);
  return 0;
}

// Starts a thread whose call faults and whose handler (`handler`, the host's
// vectored one) holds it inside the call; null if it never got there.
HANDLE ThreadInsideACall(const Module& dll, PVECTORED_EXCEPTION_HANDLER handler, PVOID* added) {
  g_module = &dll;
  g_inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  *added = AddVectoredExceptionHandler(1, handler);
  HANDLE thread = CreateThread(nullptr, 1 << 20, CallThatFaults, nullptr, 0, nullptr);
  const bool inside = WaitForSingleObject(g_inside, 10000) == WAIT_OBJECT_0;
  Check(inside, "a thread is inside a call, held in the host's handler");
  return inside ? thread : nullptr;
}

// 11. A thread that a host handler ends (ExitThread) during its call's fault.
void ThreadEndsInsideACall() {
  TestModule dll;
  PVOID handler = nullptr;
  HANDLE thread = ThreadInsideACall(dll, EndsTheThread, &handler);
  if (thread == nullptr) return;
  Check(dll.CountEngines().held == 1, "its call holds an engine");
  ExpectOtherCallsRun(dll, "another thread's call sits in its host's handler");
  SetEvent(g_go);
  const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  Check(ended && code == 3, "the thread ended inside the call");
  RemoveVectoredExceptionHandler(handler);
  CloseHandle(thread);
  ExpectNoEngineHeld(dll, "a thread ended inside a call");
  ExpectOtherCallsRun(dll, "a thread ended inside a call");
}

// 12. A thread terminated by another while it is inside a call. The module
// cannot learn of it: its engine stays held, and is wiped at unload.
void ThreadTerminatedInsideACall() {
  SetEnvironmentVariableA("ZELLIB_TEST_ENGINE_FREES", nullptr);
  {
    TestModule dll;
    dll.watchEngineFrees();
    PVOID handler = nullptr;
    HANDLE thread = ThreadInsideACall(dll, StaysInTheHandler, &handler);
    if (thread == nullptr) return;
    ExpectOtherCallsRun(dll, "another thread's call sits in its host's handler");
    TerminateThread(thread, 9);
    WaitForSingleObject(thread, 10000);
    RemoveVectoredExceptionHandler(handler);
    CloseHandle(thread);
    ExpectOtherCallsRun(dll, "a thread was terminated inside a call");
    const TestModule::Engines e = dll.CountEngines();
    Check(e.held == 1,
          "the terminated call's engine stays held, never reused (" + Counted(e) + ")");
  }
  char counts[32] = {};
  GetEnvironmentVariableA("ZELLIB_TEST_ENGINE_FREES", counts, sizeof counts);
  int freed = 0, not_wiped = -1;
  std::sscanf(counts, "%d %d", &freed, &not_wiped);
  Check(freed >= 2 && not_wiped == 0,
        std::string("every engine was wiped before it was freed at unload (freed, not wiped: ") +
            counts + ")");
}

// 13. A thread suspended in the middle of a long cipher pass.
struct LongCall {
  const Module* dll;
  std::vector<unsigned char> data;
  unsigned char iv[16];
  volatile LONG result;
  DWORD code;
};

DWORD WINAPI MakesALongCall(void* p) {
  auto* c = static_cast<LongCall*>(p);
  const Outcome o =
      Call(c->dll->encrypt, c->data.data(), 4, 8, c->iv, kKey, unsigned(c->data.size()));
  c->code = o.code;
  InterlockedExchange(&c->result, o.result);
  return 0;
}

void ThreadSuspendedInsideACall() {
  TestModuleOnPath dll(EnginePath::kTable);  // the slowest path: the longest pass
  Check(dll.selected(), "the table path");
  LongCall c{&dll, std::vector<unsigned char>(64 << 20, 0x5A), {}, -1, 0};
  HANDLE runner = CreateThread(nullptr, 1 << 20, MakesALongCall, &c, 0, nullptr);
  while (dll.CountEngines().held == 0 && c.result == -1) Sleep(0);
  const bool suspended = SuspendThread(runner) != DWORD(-1);
  const bool inside = dll.CountEngines().held == 1 && c.result == -1;
  Check(suspended && inside, "a thread is suspended inside a call");
  ExpectOtherCallsRun(dll, "another thread is suspended inside a call");
  ResumeThread(runner);
  WaitForSingleObject(runner, INFINITE);
  CloseHandle(runner);
  const Outcome o{int(c.result), c.code};
  Check(o == kSuccess, "the suspended call, resumed, succeeds: " + Describe(o));
  const Outcome back = Call(dll.decrypt, c.data.data(), 4, 8, c.iv, kKey, unsigned(c.data.size()));
  Check(back == kSuccess && c.data == std::vector<unsigned char>(64 << 20, 0x5A),
        "and its output decrypts to the input");
}

// 14. A fiber deleted while it is inside a call: its host handler switched
// back to the thread's main fiber during the call's fault. Calls on the
// main fiber are not nested in it (the mark is the fiber's), nor do other
// threads' calls wait; deleting the fiber marks its call gone.
void* g_mainFiber = nullptr;
bool g_onTheFiber = false;

LONG CALLBACK LeavesTheFiber(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
      GetCurrentThreadId() == g_dyingThread && g_onTheFiber) {
    g_onTheFiber = false;
    SwitchToFiber(g_mainFiber);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void WINAPI FiberThatFaults(void* dll) {
  g_onTheFiber = true;
  DecryptWithBadVector(*static_cast<const Module*>(dll));
  SwitchToFiber(g_mainFiber);  // not reached: the handler left the call
}

void FiberDeletedInsideACall() {
  TestModule dll;
  g_dyingThread = GetCurrentThreadId();
  g_mainFiber = ConvertThreadToFiber(nullptr);
  PVOID handler = AddVectoredExceptionHandler(1, LeavesTheFiber);
  void* fiber = CreateFiber(256 << 10, FiberThatFaults, &dll);
  SwitchToFiber(fiber);
  RemoveVectoredExceptionHandler(handler);
  Check(dll.CountEngines().held == 1, "a fiber is inside a call");
  ExpectOtherCallsRun(dll, "another fiber of the thread is inside a call");
  DeleteFiber(fiber);
  ExpectNoEngineHeld(dll, "the fiber was deleted inside its call");
  ExpectOtherCallsRun(dll, "a fiber was deleted inside a call");
  ConvertFiberToThread();
}

// 15. A host frame handler further out takes an exception raised
// inside a call (here by the host's vectored handler, during the module's
// fault on decrypt's vector) and resumes in its own frame without unwinding:
// the call's frames are gone without its ways out having run. Other threads'
// calls run at once; the same thread's next call succeeds, made from the
// same depth (the same function, called the same way) or from a shallower
// one, and finds the earlier call gone.
constexpr DWORD kHostCode = 0xE0484F53;

LONG CALLBACK RaisesTheHostsOwn(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
      GetCurrentThreadId() == g_dyingThread)
    RaiseException(kHostCode, 0, 0, nullptr);
  return EXCEPTION_CONTINUE_SEARCH;
}

bool IsHostCode(const EXCEPTION_RECORD* r) {
  return r->ExceptionCode == kHostCode;
}

struct DepthCall {
  const Module* dll;
  bool faulting;
  std::uintptr_t depth;  // an address in the frame that makes the call
  Outcome o;
};

__attribute__((noinline)) void CallAtDepth(void* p) {
  auto* c = static_cast<DepthCall*>(p);
  volatile unsigned char here = 0;
  c->depth = reinterpret_cast<std::uintptr_t>(&here);
  c->o = c->faulting ? DecryptWithBadVector(*c->dll) : GoodCall(*c->dll);
}

// The call of `c`, inside a host frame that resumes without unwinding.
bool LeftWithoutUnwind(DepthCall* c) {
  DWORD code = 0;
  return !HostTryWithoutUnwind(CallAtDepth, c, IsHostCode, &code) && code == kHostCode;
}

void ResumedWithoutUnwind() {
  TestModule dll;
  g_dyingThread = GetCurrentThreadId();
  PVOID handler = AddVectoredExceptionHandler(1, RaisesTheHostsOwn);
  DepthCall dead{&dll, true, 0, {-1, 0}};
  Check(LeftWithoutUnwind(&dead), "the host's frame took its exception and resumed");
  Check(dll.CountEngines().held == 1, "the call left behind holds an engine");
  ExpectCallsStillRun(dll, "a call left without unwinding");
  DepthCall same{&dll, false, 0, {-1, 0}};
  DWORD code = 0;
  HostTryWithoutUnwind(CallAtDepth, &same, IsHostCode, &code);
  Check(same.depth == dead.depth && same.o == kSuccess,
        "the same thread's next call from the same depth: " + Describe(same.o));
  ExpectNoEngineHeld(dll, "a call from the same depth");

  Check(LeftWithoutUnwind(&dead), "again, a call left without unwinding");
  const Outcome shallower = GoodCall(dll);
  Check(shallower == kSuccess,
        "the same thread's next call from a shallower frame: " + Describe(shallower));
  ExpectNoEngineHeld(dll, "a call from a shallower frame");
  RemoveVectoredExceptionHandler(handler);
  g_dyingThread = 0;
  ExpectCallsStillRun(dll, "calls left without unwinding");
}

// 16. A thread's first C++ exception inside the module needs the thread's
// emulated-TLS block; with no memory for it the call fails with ERR_FATAL
// before anything can throw, and the process lives on.
void NoMemoryForFirstException() {
  TestModule dll;
  auto fail_thread_locals = dll.Resolve<void(__stdcall*)(int)>("zelTestFailThreadLocals");
  Check(fail_thread_locals != nullptr, "the test build can make emulated-TLS allocations fail");
  if (fail_thread_locals == nullptr) return;
  Outcome refused{-1, 0}, later{-1, 0};
  std::string text;
  const bool finished = RunOnThread(
      [&] {
        fail_thread_locals(1);
        refused = FaultingCall(dll);
        fail_thread_locals(0);
        later = FaultingCall(dll);
        text = dll.ErrorText();
      },
      1 << 20, 10000);
  Check(finished, "the thread finished");
  Check(refused == Failure(ERR_FATAL), "no memory for the block: " + Describe(refused));
  Check(later == Failure(ERR_FATAL) && text.find("access violation") == 0,
        "with memory, the same fault is caught and described: " + Describe(later) + ", \"" + text +
            "\"");
  Check(GoodCall(dll) == kSuccess, "later calls work");
}

// 17. The process ends while a thread killed by its ending held the lock of
// the module's emulated-TLS list: the module's detach must not wait for it.
// The case passes when the process exits with code 0 (a hang is the test's
// timeout); it never returns.
decltype(&zelTestHoldThreadLocalsLock) g_hold = nullptr;

DWORD WINAPI HoldsTheLock(void*) {
  g_hold();
  return 0;
}

void ExitWhileALockIsHeld() {
  TestModule dll;
  g_hold = dll.Resolve<decltype(g_hold)>("zelTestHoldThreadLocalsLock");
  auto hold = g_hold;
  Check(hold != nullptr, "the test build can hold its emulated-TLS lock");
  if (hold == nullptr) return;
  Check(FaultingCall(dll) == Failure(ERR_FATAL), "a caught fault first: the thread has a block");
  HANDLE holder = CreateThread(nullptr, 1 << 16, HoldsTheLock, nullptr, 0, nullptr);
  Sleep(200);
  Check(WaitForSingleObject(holder, 0) == WAIT_TIMEOUT, "a thread holds the lock");
  std::printf("exit_while_a_lock_is_held: %d failed (exiting the process now)\n", g_failed);
  std::fflush(stdout);
  ExitProcess(g_failed == 0 ? 0 : 1);
}

struct Case {
  const char* name;
  void (*run)();
};

// The cases of this architecture, from the one list of them.
#define ZEL_CASE_all(name, run) {#name, run},
#if defined(__i386__)
#define ZEL_CASE_x86(name, run) {#name, run},
#define ZEL_CASE_x64(name, run)
#else
#define ZEL_CASE_x86(name, run)
#define ZEL_CASE_x64(name, run) {#name, run},
#endif
#define ZEL_HOST_CASE(name, run, architectures) ZEL_CASE_##architectures(name, run)
const Case kCases[] = {
#include "tests/host/host_safety_cases.inc"
};
#undef ZEL_HOST_CASE
#undef ZEL_CASE_x64
#undef ZEL_CASE_x86
#undef ZEL_CASE_all

}  // namespace
}  // namespace zel_test

int main(int argc, char** argv) {
  using namespace zel_test;
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Case& c : kCases) std::printf("%s\n", c.name);
    return 0;
  }
  // A crash ends the process at once, without a debugger or a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (!ZelProcessIsOfBuildMachine()) {
    std::printf("FAIL: not a process of the build's architecture, " ZEL_BUILD_MACHINE_NAME "\n");
    return 1;
  }
  for (const Case& c : kCases) {
    if (argc > 1 && std::strcmp(argv[1], c.name) == 0) {
      c.run();
      std::printf("%s: %d failed\n", c.name, g_failed);
      return g_failed == 0 ? 0 : 1;
    }
  }
  std::printf("usage: host_safety CASE | --list; cases:");
  for (const Case& c : kCases) std::printf(" %s", c.name);
  std::printf("\n");
  return 2;
}
