// see host_seh.h. 32-bit x86: a registration record on the thread's fs:[0]
// chain, as the host's compiler makes for __try.

#include "tests/host/host_seh.h"

namespace zel_test {
namespace {

// The registration record, on host_try's stack. The system reads the first
// two words; the rest is the host's own.
struct HostFrame {
  HostFrame* next;
  void* handler;
  HostFilter filter;
  DWORD* code;
  void* frame_pointer;  // host_try's ebp, for the resume
};

}  // namespace
}  // namespace zel_test

extern "C" {
int host_try(void (*fn)(void*), void* context, zel_test::HostFilter filter, DWORD* code);
[[noreturn]] void host_resume(zel_test::HostFrame* frame);
void host_unwind(zel_test::HostFrame* frame, EXCEPTION_RECORD* record);
EXCEPTION_DISPOSITION __cdecl host_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                           void*);
}

// host_try links the record, calls fn and unlinks it (result 1). The handler
// resumes at host_try_resumed with the stack and frame pointer of host_try
// (result 0). host_unwind keeps the callee-saved registers around RtlUnwind,
// which Windows' RtlUnwind does not restore.
__asm__(R"(
    .text
    .globl _host_try
_host_try:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushl 20(%ebp)
    pushl 16(%ebp)
    pushl $_host_handler
    pushl %fs:0
    movl %esp, %fs:0
    pushl 12(%ebp)
    call *8(%ebp)
    addl $4, %esp
    movl (%esp), %eax
    movl %eax, %fs:0
    movl $1, %eax
    jmp 1f
host_try_resumed:
    xorl %eax, %eax
1:
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _host_resume
_host_resume:
    movl 4(%esp), %eax
    movl (%eax), %ecx
    movl %ecx, %fs:0
    movl 16(%eax), %ebp
    jmp host_try_resumed

    .globl _host_unwind
_host_unwind:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl $0
    pushl 12(%ebp)
    pushl $2f
    pushl 8(%ebp)
    call _RtlUnwind@16
2:
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {
bool g_withoutUnwind = false;  // HostTryWithoutUnwind's frames, one thread at a time
}

EXCEPTION_DISPOSITION __cdecl host_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                           void*) {
  auto* frame = static_cast<zel_test::HostFrame*>(establisher);
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  if (!frame->filter(record)) return ExceptionContinueSearch;
  *frame->code = record->ExceptionCode;
  if (!g_withoutUnwind) host_unwind(frame, record);
  host_resume(frame);
}

namespace zel_test {

bool HostTryWithoutUnwind(void (*fn)(void*), void* context, HostFilter filter, DWORD* code) {
  g_withoutUnwind = true;
  const bool returned = HostTry(fn, context, filter, code);
  g_withoutUnwind = false;
  return returned;
}

void SkipInstruction(CONTEXT* context, int bytes) {
  context->Eip += DWORD(bytes);
}

}  // namespace zel_test
