// The failure classes, the two hooks and the fault guards, linked into the
// test program directly.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>

#include "api/diagnostic_text.h"
#include "failure/failures.h"
#include "guard/fault_guard.h"
#include "runtime/invalid_parameter.h"
#include "tests/host/host_seh.h"
#include "tests/host/stack_overflow.h"
#include "tests/host/thread_stack.h"

// Checks how a fault code or an invalid-parameter report becomes a C++ exception, when a guarded
// call keeps a fault or passes it on, and how the diagnostic line is formatted. The translator is
// fed fabricated records, while the guard tests raise real exceptions inside RunGuarded, which
// returns true when the body ran to its end and false, with the FaultReport filled, when the guard
// took the fault. The program's entry point starts the guards before the first test and stops them
// after the last. Installed handlers outlive a test, so tests that add a vectored handler or clear
// the parameter handler undo that themselves.
class InvalidParameterExceptionTestAccess {
 public:
  static std::wstring Expression(const InvalidParameterException& e) { return e.expression; }
  static std::wstring Function(const InvalidParameterException& e) { return e.function; }
  static std::wstring File(const InvalidParameterException& e) { return e.file; }
  // True when every unit of the field after its terminator is zero.
  static bool ZeroAfterText(const InvalidParameterException& e) {
    // The scan starts at the terminator and runs to the field's full capacity, so it needs a
    // terminated text. For "short" it begins at index 5, and one unit left over from an earlier,
    // longer text makes it false.
    auto clean = [](const wchar_t* f, int capacity) {
      for (int i = int(std::wcslen(f)); i < capacity; ++i)
        if (f[i] != 0) return false;
      return true;
    };
    return clean(e.expression, InvalidParameterException::kExpressionCapacity) &&
           clean(e.function, InvalidParameterException::kFunctionCapacity) &&
           clean(e.file, InvalidParameterException::kFileCapacity);
  }
};

namespace zel_test {
namespace {

using zel::DiagnosticLine;
using zel::kErrorTextSize;

using Access = InvalidParameterExceptionTestAccess;

// An exception record built by hand, so that codes can be translated without raising them. The
// pointers member refers to this object's own record and context: a copy would still point into
// the original, so build each one in place.
struct FakeFault {
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  EXCEPTION_POINTERS pointers{&record, &context};
  explicit FakeFault(DWORD code) {
    record.ExceptionCode = code;
    record.ExceptionAddress = reinterpret_cast<void*>(0x12345678);
  }
};

struct TranslationCase {
  DWORD code;
  const char* text;
  // A reference is enough because the objects typeid yields live until the program ends.
  const std::type_info& type;
};

// Two pairs of codes share a class and a text: 0xC000008E with 0xC0000094, and 0xC0000091 with
// 0xC0000095. The texts are compared letter by letter, so a change of spelling here must go
// together with the same change in the translator.
const TranslationCase kTranslations[] = {
    {0xC0000005, "access violation", typeid(access_violation)},
    {0xC0000025, "noncontinuable exception", typeid(noncontinuable_exception)},
    {0xC000008C, "array bounds exceeded", typeid(array_bounds_exceeded)},
    {0xC000008D, "float denormal operand", typeid(flt_denormal_operand)},
    {0xC000008E, "devide by zero", typeid(divide_by_zero)},
    {0xC000008F, "float inexact result", typeid(flt_inexact_result)},
    {0xC0000091, "overflow", typeid(overflow)},
    {0xC0000092, "stack check", typeid(flt_stack_check)},
    {0xC0000093, "float underflow", typeid(flt_underflow)},
    {0xC0000094, "devide by zero", typeid(divide_by_zero)},
    {0xC0000095, "overflow", typeid(overflow)},
    {0xC0000096, "priv. instruction", typeid(priv_instruction)},
    // Everything else is the base class, "exception".
    {0xC0000090, "exception", typeid(CSEHException)},
    {0xC000001D, "exception", typeid(CSEHException)},
    {0xC0000004, "exception", typeid(CSEHException)},
    {0xC0000097, "exception", typeid(CSEHException)},
    {0xC00000FD, "exception", typeid(CSEHException)},
    {0x80000001, "exception", typeid(CSEHException)},
    {0x00000000, "exception", typeid(CSEHException)},
};

TEST(FaultTranslator, ThrowsTheClassOfEachCodeWithItsTextCodeAndAddress) {
  for (const TranslationCase& c : kTranslations) {
    FakeFault fault(c.code);
    bool caught = false;
    try {
      zel::TranslateFault(c.code, &fault.pointers);
    } catch (const CSEHException& e) {
      caught = true;
      EXPECT_EQ(typeid(e), c.type) << std::hex << c.code;
      EXPECT_STREQ(e.what(), c.text) << std::hex << c.code;
      EXPECT_EQ(e.GetCode(), c.code);
      EXPECT_EQ(e.GetAddress(), reinterpret_cast<void*>(0x12345678));
      const CSEHException copy(e);  // a copy of the base answers the same
      EXPECT_EQ(copy.GetCode(), c.code);
      EXPECT_EQ(copy.GetAddress(), e.GetAddress());
    }
    EXPECT_TRUE(caught) << std::hex << c.code;
  }
}

TEST(FaultTranslator, IsRecordedPerThread) {
  zel::InstallFaultTranslator();
  EXPECT_EQ(zel::InstallFaultTranslator(), &zel::TranslateFault);
  zel::FaultTranslator on_other_thread = &zel::TranslateFault;
  std::thread([&] { on_other_thread = zel::InstallFaultTranslator(); }).join();
  EXPECT_EQ(on_other_thread, nullptr) << "a new thread has no translator of its own yet";
}

TEST(InvalidParameterException, StartsEmpty) {
  const InvalidParameterException e;
  EXPECT_EQ(Access::Expression(e), L"");
  EXPECT_EQ(Access::Function(e), L"");
  EXPECT_EQ(Access::File(e), L"");
  EXPECT_EQ(e.GetLine(), 0u);
  EXPECT_EQ(e.GetReserved(), 0u);
}

TEST(InvalidParameterException, SetInfoKeepsAtMostCapacityMinusOneUnits) {
  struct {
    int length;
    // Each count is the smaller of the length and the field's capacity less one for the
    // terminator: 1028, 320 and 300 units. A text of 321 units therefore stays whole in the
    // expression, loses one unit in the function and 21 in the file.
    std::size_t kept_expression, kept_function, kept_file;
  } cases[] = {
      {300, 300, 300, 300},   {301, 301, 301, 300},   {320, 320, 320, 300},   {321, 321, 320, 300},
      {1028, 1028, 320, 300}, {1029, 1028, 320, 300}, {2000, 1028, 320, 300},
  };
  for (const auto& c : cases) {
    const std::wstring text(std::size_t(c.length), L'e');
    InvalidParameterException e;
    e.SetInfo(text.c_str(), text.c_str(), text.c_str(), 7, 9);
    EXPECT_EQ(Access::Expression(e), text.substr(0, c.kept_expression)) << c.length;
    EXPECT_EQ(Access::Function(e), text.substr(0, c.kept_function)) << c.length;
    EXPECT_EQ(Access::File(e), text.substr(0, c.kept_file)) << c.length;
    EXPECT_EQ(e.GetLine(), 7u);
    EXPECT_EQ(e.GetReserved(), 9u);
  }
}

TEST(InvalidParameterException, NullTextsAndShorterTextsLeaveNothingBehind) {
  InvalidParameterException e;
  const std::wstring long_text(900, L'x');
  // Fills the fields with 900, 13 and 6 units first, so that the second, shorter report has
  // something to leave behind. After it, 895 old units of the expression must have been zeroed,
  // and the null function must read as empty, not as the old name.
  e.SetInfo(long_text.c_str(), L"function_name", L"file.c", 42, 0xABC);
  e.SetInfo(L"short", nullptr, L"f", 0, 0);
  EXPECT_EQ(Access::Expression(e), L"short");
  EXPECT_EQ(Access::Function(e), L"");
  EXPECT_EQ(Access::File(e), L"f");
  EXPECT_TRUE(Access::ZeroAfterText(e));
  EXPECT_EQ(e.GetLine(), 0u);
  EXPECT_EQ(e.GetReserved(), 0u);
}

TEST(InvalidParameterHandler, ThrowsTheReportedValues) {
  const std::wstring expression(2000, L'q');
  try {
    zel::OnInvalidParameter(expression.c_str(), L"fn", L"file", 12, 34);
    FAIL() << "the handler returned";
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(Access::Expression(e), expression.substr(0, 1028));
    EXPECT_EQ(Access::Function(e), L"fn");
    EXPECT_EQ(e.GetLine(), 12u);
    EXPECT_EQ(e.GetReserved(), 34u);
  }
}

TEST(InvalidParameterHandler, AReportWhoseTextCannotBeReadBecomesAnEmptyOne) {
  wchar_t* unreadable =
      static_cast<wchar_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_NOACCESS));
  std::unique_ptr<InvalidParameterException> report(
      zel::CreateInvalidParameterException(L"fine", L"fine", unreadable, 99, 77));
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(Access::Expression(*report), L"");
  EXPECT_EQ(Access::File(*report), L"");
  EXPECT_EQ(report->GetLine(), 0u);
  EXPECT_EQ(report->GetReserved(), 0u);
  VirtualFree(unreadable, 0, MEM_RELEASE);
}

TEST(InvalidParameterHandler, IsConsultedByTheRuntimeLayerOnceInstalled) {
  zel::InvalidParameterHandler before = zel::SetInvalidParameterHandler(nullptr);
  zel::ReportInvalidParameter();  // no handler: returns, the caller fails on its own
  EXPECT_EQ(zel::InstallInvalidParameterHandler(), nullptr);
  EXPECT_EQ(zel::InstallInvalidParameterHandler(), &zel::OnInvalidParameter);
  try {
    zel::ReportInvalidParameter();
    ADD_FAILURE() << "the installed handler must throw";
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(e.GetLine(), 0u);
    EXPECT_EQ(e.GetReserved(), 0u);
  }
  zel::SetInvalidParameterHandler(before);
}

// --- fault guards -----------------------------------------------------------

__attribute__((noinline)) void ReadThrough(const volatile int* p) {
  (void)*p;
}

TEST(FaultGuard, ReceivesFaultsInOwnCodeAndInTheRuntime) {
  zel::FaultReport fault;
  auto null_read = [] { ReadThrough(nullptr); };
  EXPECT_FALSE(zel::RunGuarded(null_read, &fault));
  EXPECT_EQ(fault.record.ExceptionCode, DWORD(EXCEPTION_ACCESS_VIOLATION));
  // The pointers lead to the report's own copy of the record, which can still be read after the
  // guarded call has ended.
  EXPECT_EQ(fault.pointers.ExceptionRecord, &fault.record);

  volatile const char* null_text = nullptr;
  volatile std::size_t length = 0;
  auto in_msvcrt = [&] { length = std::strlen(const_cast<const char*>(null_text)); };
  EXPECT_FALSE(zel::RunGuarded(in_msvcrt, &fault));
  EXPECT_EQ(fault.record.ExceptionCode, DWORD(EXCEPTION_ACCESS_VIOLATION));

  // Both are volatile so that the division is really done at run time; with a plain zero the
  // compiler could fold or drop it and no fault would be raised.
  volatile int divisor = 0;
  volatile int quotient = 0;
  auto divide = [&] { quotient = 100 / divisor; };
  EXPECT_FALSE(zel::RunGuarded(divide, &fault));
  EXPECT_EQ(fault.record.ExceptionCode, DWORD(EXCEPTION_INT_DIVIDE_BY_ZERO));

  int ran = 0;
  auto fine = [&] { ++ran; };
  EXPECT_TRUE(zel::RunGuarded(fine, &fault));
  EXPECT_EQ(ran, 1);
}

TEST(FaultGuard, NestsAndLetsCppExceptionsPass) {
  zel::FaultReport outer_fault, inner_fault;
  // Starts as true, so the false expected below proves that the inner guard returned. Control then
  // goes on in the outer body, whose own read faults into the outer guard and its separate report.
  bool inner_completed = true;
  auto outer = [&] {
    auto inner = [] { ReadThrough(nullptr); };
    inner_completed = zel::RunGuarded(inner, &inner_fault);
    ReadThrough(nullptr);  // still guarded by the outer guard
  };
  EXPECT_FALSE(zel::RunGuarded(outer, &outer_fault));
  EXPECT_FALSE(inner_completed);

  // The exception must leave RunGuarded as it was thrown, not turn into a false return.
  auto throws = [] { throw std::runtime_error("passes"); };
  EXPECT_THROW(zel::RunGuarded(throws, &outer_fault), std::runtime_error);
  // The guard was popped on the way out: a fault now is nobody's but ours here.
  auto after = [] { ReadThrough(nullptr); };
  EXPECT_FALSE(zel::RunGuarded(after, &outer_fault));
}

TEST(FaultGuard, HandsTheFaultToTheThreadsTranslator) {
  zel::InstallFaultTranslator();
  auto null_read = [] { ReadThrough(nullptr); };
  EXPECT_THROW(zel::RunTranslated(null_read), access_violation);
}

// A handler standing in for the host's own: it resumes breakpoints and the
// host's raised faults, and counts what it saw.
int g_hostSaw = 0;
// At a breakpoint the context points at the int3 itself, so resuming without the one-byte step
// would hit it again without end. Raised exceptions need no step, since resuming returns from
// RaiseException. The handler repairs nothing, so 0xC0000005 may only reach it as a raised code: a
// real faulting access would be retried forever.
LONG CALLBACK HostHandler(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code == EXCEPTION_BREAKPOINT || code == 0xE0000001 || code == 0xC0000005) {
    ++g_hostSaw;
    if (code == EXCEPTION_BREAKPOINT) SkipInstruction(info->ContextRecord, 1);  // past int3
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(FaultGuard, PassesOnBreakpointsApplicationCodesAndTheHostsOwnFaults) {
  PVOID host = AddVectoredExceptionHandler(0, HostHandler);  // after the module's
  g_hostSaw = 0;
  zel::FaultReport fault;
  auto breakpoint = [] { __asm__ volatile("int3"); };
  EXPECT_TRUE(zel::RunGuarded(breakpoint, &fault));
  auto app_code = [] { RaiseException(0xE0000001, 0, 0, nullptr); };
  EXPECT_TRUE(zel::RunGuarded(app_code, &fault));
  // One breakpoint and one application code. Both bodies were resumed and ran to their end, which
  // is why the guards above return true.
  EXPECT_EQ(g_hostSaw, 2);

  // Outside any guard a fault is the host's, and its last error survives.
  SetLastError(4321);
  // Flags of 0 make the exception continuable, so RaiseException returns here once the host's
  // handler resumes it.
  RaiseException(0xC0000005, 0, 0, nullptr);
  EXPECT_EQ(g_hostSaw, 3);
  EXPECT_EQ(GetLastError(), 4321u);
  RemoveVectoredExceptionHandler(host);
}

// A fault raised in a system DLL beneath the guard is the guard's too.
using ZeroMemoryFn = void(WINAPI*)(void*, SIZE_T);

TEST(FaultGuard, ReceivesFaultsInSystemCode) {
  // Looked up at run time because the Windows headers define RtlZeroMemory as a macro over memset,
  // which would not run the code in ntdll. It is static so that the lambda below can use it
  // without a capture.
  static const auto zero = reinterpret_cast<ZeroMemoryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlZeroMemory")));
  ASSERT_NE(zero, nullptr);
  zel::FaultReport fault;
  // Address 16 lies in the lowest part of the address space, which Windows keeps unmapped, so the
  // first write faults.
  auto in_ntdll = [] { zero(reinterpret_cast<void*>(16), 64); };
  EXPECT_FALSE(zel::RunGuarded(in_ntdll, &fault));
  EXPECT_EQ(fault.record.ExceptionCode, DWORD(EXCEPTION_ACCESS_VIOLATION));
}

// Volatile, so the compiler must read it at each level and cannot conclude that the recursion has
// no end.
volatile bool g_deeper = true;

// Each level takes at least the 256 bytes of its frame, and reading frame[0] after the inner call
// keeps that call from becoming a jump that reuses the frame. A stack of 256 KiB is thus used up
// in fewer than 1024 levels.
__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[256];
  frame[0] = char(depth);
  return g_deeper ? Recurse(depth + 1) + frame[0] : 0;
}

// Each overflow consumes the thread's last guard page; the guard arms it
// again, so the next overflow is raised and caught as well.
TEST(FaultGuard, CatchesStackOverflowsOneAfterAnother) {
  if (!PlatformDeliversStackOverflows())
    GTEST_SKIP() << "this platform hands no stack overflow to any frame handler, the host's own "
                    "included (see tests/host/stack_overflow.h)";
  int caught = 0;
  ASSERT_TRUE(RunOnThread(
      [&] {
        for (int i = 0; i < 3; ++i) {
          zel::FaultReport fault;
          auto deep = [] { Recurse(0); };
          // Counts a round only when the guard took the fault and it was an overflow. All three
          // rounds share one thread, so rounds two and three depend on the guard page being armed
          // again.
          if (!zel::RunGuarded(deep, &fault) && fault.record.ExceptionCode == STATUS_STACK_OVERFLOW)
            ++caught;
        }
      },
      256 << 10));
  EXPECT_EQ(caught, 3);
}

TEST(FaultGuard, GivesAGuardPageItsGuardBack) {
  char* page = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  DWORD old;
  VirtualProtect(page, 4096, PAGE_READWRITE | PAGE_GUARD, &old);
  // The system clears PAGE_GUARD at the first touch, before the handlers run. Had the guard not
  // set it again, the second round would read the page without a fault and the protection would be
  // 0x04 instead of 0x104.
  for (int i = 0; i < 2; ++i) {
    zel::FaultReport fault;
    auto touch = [&] { (void)*static_cast<volatile char*>(page); };
    EXPECT_FALSE(zel::RunGuarded(touch, &fault));
    EXPECT_EQ(fault.record.ExceptionCode, DWORD(STATUS_GUARD_PAGE_VIOLATION));
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(page, &info, sizeof info);
    EXPECT_EQ(info.Protect, DWORD(PAGE_READWRITE | PAGE_GUARD));
  }
  VirtualFree(page, 0, MEM_RELEASE);
}

// Returning ExceptionContinueExecution for a noncontinuable exception would
// raise another one, forever; the guard resumes in its own frame instead.
TEST(FaultGuard, TakesANoncontinuableFault) {
  zel::FaultReport fault;
  auto raise = [] { RaiseException(0xC0000420, EXCEPTION_NONCONTINUABLE, 0, nullptr); };
  EXPECT_FALSE(zel::RunGuarded(raise, &fault));
  EXPECT_EQ(fault.record.ExceptionCode, 0xC0000420u);
  // Masked, because the system may set other flag bits in the record while it dispatches the
  // exception.
  EXPECT_EQ(fault.record.ExceptionFlags & EXCEPTION_NONCONTINUABLE,
            DWORD(EXCEPTION_NONCONTINUABLE));
}

// An exception the guard passes on, taken by a handler of the host's further
// out: the unwind passes the guard, which runs its abandon action, once, and
// hands it the dead stack: from the raising code's stack pointer up to the
// guard's frame, which lies below the frame that made the guarded call.
struct Abandoned {
  int count = 0;
  zel::DeadStack dead{nullptr, nullptr};
};

TEST(FaultGuard, RunsItsAbandonActionWhenAnOuterFrameUnwindsIt) {
  Abandoned abandoned;
  // A lambda without captures, as the action is a plain function with a pointer beside it. The
  // object behind that pointer must outlive the guarded call, since the action runs during the
  // unwind.
  const zel::AbandonAction action{[](void* p, const zel::DeadStack& dead) {
                                    auto* a = static_cast<Abandoned*>(p);
                                    ++a->count;
                                    a->dead = dead;
                                  },
                                  &abandoned};
  bool after_guard = false;
  DWORD code = 0;
  // Static because the guarded body is passed as a plain function pointer and so cannot capture a
  // local.
  static char* raised_at;
  char* caller = nullptr;
  const bool returned = HostTry(
      [&] {
        zel::FaultReport fault;
        // The address of this local marks the frame that makes the guarded call, and the one in
        // the body marks the raising frame. The stack grows downwards, so the raising frame has
        // the lower address.
        volatile char here = 0;
        caller = const_cast<char*>(&here);
        zel::RunGuarded(
            [](void*) {
              volatile char at = 0;
              raised_at = const_cast<char*>(&at);
              RaiseException(0xE0000002, 0, 0, nullptr);
            },
            nullptr, &fault, &action);
        after_guard = true;
      },
      AnyException, &code);
  EXPECT_FALSE(returned);
  EXPECT_EQ(code, 0xE0000002u);
  EXPECT_FALSE(after_guard);
  EXPECT_EQ(abandoned.count, 1);
  char* low = static_cast<char*>(abandoned.dead.low);
  char* high = static_cast<char*>(abandoned.dead.high);
  EXPECT_TRUE(low != nullptr && low < raised_at && raised_at < high && high < caller)
      << "dead stack " << static_cast<void*>(low) << " to " << static_cast<void*>(high)
      << ", raised at " << static_cast<void*>(raised_at) << ", guard's caller at "
      << static_cast<void*>(caller);
  // The chain is whole again: a fault now is caught by a new guard.
  zel::FaultReport fault;
  auto null_read = [] { ReadThrough(nullptr); };
  EXPECT_FALSE(zel::RunGuarded(null_read, &fault));
  // A fault the guard takes itself ends at its landing point, which is no
  // abandon (on x86-64 the unwinding calls the guard's own frame too).
  EXPECT_FALSE(zel::RunGuarded([](void*) { ReadThrough(nullptr); }, nullptr, &fault, &action));
  EXPECT_EQ(abandoned.count, 1);
}

// The host's vectored handlers come first: one that repairs the fault and
// continues means the guard never sees it.
LONG CALLBACK SkipsTheFaultingRead(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION)
    return EXCEPTION_CONTINUE_SEARCH;
  SkipInstruction(info->ContextRecord, 2);  // past ud2
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(FaultGuard, ComesAfterTheHostsVectoredHandlers) {
  // A first argument of 1 puts the handler at the head of the vectored list, where 0 would append
  // it. While it is registered the ud2 is stepped over and the body completes; once it is removed,
  // the same body faults into the guard.
  PVOID host = AddVectoredExceptionHandler(1, SkipsTheFaultingRead);
  zel::FaultReport fault;
  auto ud2 = [] { __asm__ volatile("ud2"); };
  EXPECT_TRUE(zel::RunGuarded(ud2, &fault));
  RemoveVectoredExceptionHandler(host);
  EXPECT_FALSE(zel::RunGuarded(ud2, &fault));
  EXPECT_EQ(fault.record.ExceptionCode, DWORD(EXCEPTION_ILLEGAL_INSTRUCTION));
}

// --- the diagnostic line --------------------------------------------------------

TEST(DiagnosticLine, FormatsLikeTheRuntimesConversions) {
  // Room for the longest line expected, 54 characters in 64-bit code, and its terminator. Hex
  // prints lower-case digits without padding, so zero is a single "0", while Pointer pads to full
  // width in upper case.
  char buffer[64];
  DiagnosticLine(buffer, sizeof buffer)
      .Text("access violation")
      .Text("( ")
      .Hex(0xC0000005)
      .Text(" ) Address: ")
      .Pointer(reinterpret_cast<void*>(0x00ABCDEF));
  // "%p" prints every digit of a pointer: 8 in 32-bit code, 16 in 64-bit code.
  const bool wide = sizeof(void*) == 8;
  EXPECT_STREQ(buffer, wide ? "access violation( c0000005 ) Address: 0000000000ABCDEF"
                            : "access violation( c0000005 ) Address: 00ABCDEF");
  DiagnosticLine(buffer, sizeof buffer).Pointer(reinterpret_cast<void*>(~std::uintptr_t(0x10)));
  EXPECT_STREQ(buffer, wide ? "FFFFFFFFFFFFFFEF" : "FFFFFFEF") << "the upper half too";
  DiagnosticLine(buffer, sizeof buffer).Decimal(0).Text(" : ").Hex(0);
  EXPECT_STREQ(buffer, "0 : 0");
  // The smallest int is written as a difference because 2147483648 does not fit an int. It is the
  // value whose sign cannot simply be flipped, so it shows that the digits are formed without
  // overflow.
  DiagnosticLine(buffer, sizeof buffer)
      .Decimal(-2147483647 - 1)
      .Text(" ")
      .Decimal(99)
      .Text(" ")
      .Hex(0xFFFFFFFF);
  EXPECT_STREQ(buffer, "-2147483648 99 ffffffff");
}

TEST(DiagnosticLine, CutsALongLineAt1024Characters) {
  char buffer[kErrorTextSize];
  // Filled with a non-zero character so that a length of 1024 is found only if the line wrote its
  // own terminator there. The "more" appended after the cut must add nothing.
  std::memset(buffer, 'z', sizeof buffer);
  const std::string text(2000, 'a');
  DiagnosticLine(buffer, sizeof buffer).Text(text.c_str()).Text("more");
  EXPECT_EQ(std::strlen(buffer), 1024u);
  EXPECT_EQ(std::string(buffer), text.substr(0, 1024));
}

}  // namespace
}  // namespace zel_test

// The guard tests need the guards running, so a failed start ends the program with 2, a code apart
// from the 0 or 1 of RUN_ALL_TESTS. The result is kept in a variable so that the guards are
// stopped before returning.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!zel::StartFaultGuards()) return 2;
  const int result = RUN_ALL_TESTS();
  zel::StopFaultGuards();
  return result;
}
