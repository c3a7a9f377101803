// see foreign_stack.h: one routine per architecture, each saving the
// caller's stack pointer in its frame pointer register across the call.

#include "tests/host/foreign_stack.h"

#if defined(__i386__)

// cdecl: top, fn and context on the stack.
__asm__(R"(
    .text
    .globl _zel_test_call_on_stack
_zel_test_call_on_stack:
    pushl %ebp
    movl %esp, %ebp
    movl 8(%ebp), %eax
    movl 12(%ebp), %ecx
    movl 16(%ebp), %edx
    movl %eax, %esp
    andl $-16, %esp
    subl $12, %esp
    pushl %edx
    call *%ecx
    movl %ebp, %esp
    popl %ebp
    ret
)");

#elif defined(__x86_64__)

// top in rcx, fn in rdx, context in r8; fn gets its home area.
__asm__(R"(
    .text
    .globl zel_test_call_on_stack
zel_test_call_on_stack:
    pushq %rbp
    movq %rsp, %rbp
    movq %rcx, %rsp
    andq $-16, %rsp
    subq $32, %rsp
    movq %r8, %rcx
    call *%rdx
    movq %rbp, %rsp
    popq %rbp
    ret
)");

#endif
