// see host_seh.h. x86-64: a handler named in host_try's unwind data, which
// unwinds to host_try with RtlUnwindEx from the stack it is called on, as a
// compiler's __except does (through the C run-time's __C_specific_handler).

#include "tests/host/host_seh.h"

extern "C" {
int host_try(void (*fn)(void*), void* context, zel_test::HostFilter filter, DWORD* code);
void host_try_resumed();
[[noreturn]] void host_resume(void* establisher);
EXCEPTION_DISPOSITION host_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                   DISPATCHER_CONTEXT* dispatch);
}

// host_try keeps the callee-saved registers, xmm6-xmm15 among them, and,
// at its establisher frame (the stack pointer after its prologue), filter
// and code above fn's home area; it calls fn and returns 1. RtlUnwindEx
// resumes it at host_try_resumed with that stack pointer, and it returns 0.
// host_resume does the same without unwinding: it only moves the stack
// pointer there, so host_try restores every register from its own frame.
__asm__(R"(
    .text
    .globl host_try
    .def host_try; .scl 2; .type 32; .endef
    .seh_proc host_try
    .seh_handler host_handler, @except
host_try:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $216, %rsp
    .seh_stackalloc 216
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movaps %xmm\n, 48 + 16 * (\n - 6)(%rsp)
    .seh_savexmm %xmm\n, 48 + 16 * (\n - 6)
    .endr
    .seh_endprologue
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $1, %eax
    jmp 1f
    .globl host_try_resumed
host_try_resumed:
    xorl %eax, %eax
1:
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movaps 48 + 16 * (\n - 6)(%rsp), %xmm\n
    .endr
    addq $216, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret
    .seh_endproc

    .globl host_resume
host_resume:
    movq %rcx, %rsp
    jmp host_try_resumed
)");

namespace {

struct HostFrame {
  void* home[4];  // fn's home area
  zel_test::HostFilter filter;
  DWORD* code;
};

bool g_withoutUnwind = false;  // HostTryWithoutUnwind's frames, one thread at a time

}  // namespace

EXCEPTION_DISPOSITION host_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                   DISPATCHER_CONTEXT* dispatch) {
  auto* frame = static_cast<HostFrame*>(establisher);
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  if (!frame->filter(record)) return ExceptionContinueSearch;
  *frame->code = record->ExceptionCode;
  if (g_withoutUnwind) host_resume(establisher);
  RtlUnwindEx(establisher, reinterpret_cast<void*>(&host_try_resumed), record, nullptr,
              dispatch->ContextRecord, dispatch->HistoryTable);
  __builtin_trap();
}

namespace zel_test {

bool HostTryWithoutUnwind(void (*fn)(void*), void* context, HostFilter filter, DWORD* code) {
  g_withoutUnwind = true;
  const bool returned = HostTry(fn, context, filter, code);
  g_withoutUnwind = false;
  return returned;
}

void SkipInstruction(CONTEXT* context, int bytes) {
  context->Rip += DWORD64(bytes);
}

}  // namespace zel_test
