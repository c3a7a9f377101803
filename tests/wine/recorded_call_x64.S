// zelRecordedCall(const RecordedCall* call, CallRecord* record), x86-64: see
// recorded_call.h. Between the return of the called export and the copy of
// the dead stack nothing is pushed, and no function is called. The stub
// keeps its caller's callee-saved registers, xmm6-xmm15 among them, which it
// zeroes before the call.
#include "tests/wine/recorded_call.h"
#include "guard/callee_saved_x64.inc"

        .text
        .globl  zelRecordedCall
        .def    zelRecordedCall; .scl 2; .type 32; .endef
        .seh_proc zelRecordedCall
zelRecordedCall:
        pushq   %rbp
        .seh_pushreg %rbp
        pushq   %rbx
        .seh_pushreg %rbx
        pushq   %rsi
        .seh_pushreg %rsi
        pushq   %rdi
        .seh_pushreg %rdi
        pushq   %r12
        .seh_pushreg %r12
        subq    $160, %rsp
        .seh_stackalloc 160
        zel_save_xmm6_15 0
        movq    %rsp, %rbp
        .seh_setframe %rbp, 0
        .seh_endprologue
        movq    %rcx, %rbx                      // the call
        movq    %rdx, %r12                      // the record
        movl    ZEL_CALL_MISALIGN(%rbx), %eax
        subq    %rax, %rsp                      // 0 on this architecture
        // The pattern, from the deepest byte up to the stack pointer.
        leaq    -ZEL_DEAD_STACK_BYTES(%rsp), %rdi
        movl    $(ZEL_DEAD_STACK_BYTES / 4), %ecx
        movl    ZEL_CALL_FILL(%rbx), %eax
        cld
        rep stosl
        // Whatever the test's own code left in the vector registers goes
        // first: what is found there afterwards, the call put there.
        pxor    %xmm0, %xmm0
        pxor    %xmm1, %xmm1
        pxor    %xmm2, %xmm2
        pxor    %xmm3, %xmm3
        pxor    %xmm4, %xmm4
        pxor    %xmm5, %xmm5
        pxor    %xmm6, %xmm6
        pxor    %xmm7, %xmm7
        pxor    %xmm8, %xmm8
        pxor    %xmm9, %xmm9
        pxor    %xmm10, %xmm10
        pxor    %xmm11, %xmm11
        pxor    %xmm12, %xmm12
        pxor    %xmm13, %xmm13
        pxor    %xmm14, %xmm14
        pxor    %xmm15, %xmm15
        // The registers' upper parts too, where the system saves them.
        movl    ZEL_CALL_WIDE(%rbx), %eax
        testl   %eax, %eax
        jz      2f
        vzeroall
        cmpl    $2, %eax
        jne     2f
        .irp    n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        vpxord  %zmm\n, %zmm\n, %zmm\n
        .endr
        .irp    n, 0,1,2,3,4,5,6,7
        kxorq   %k\n, %k\n, %k\n
        .endr
2:
        // Four arguments in registers, two on the stack above the home area.
        subq    $48, %rsp
        movq    ZEL_CALL_ARGS+32(%rbx), %rax
        movq    %rax, 32(%rsp)
        movq    ZEL_CALL_ARGS+40(%rbx), %rax
        movq    %rax, 40(%rsp)
        movq    ZEL_CALL_ARGS(%rbx), %rcx
        movq    ZEL_CALL_ARGS+8(%rbx), %rdx
        movq    ZEL_CALL_ARGS+16(%rbx), %r8
        movq    ZEL_CALL_ARGS+24(%rbx), %r9
        callq   *ZEL_CALL_FN(%rbx)
        // The caller's stack pointer before the arguments were set up.
        leaq    48(%rsp), %rsi
        movq    %rsi, ZEL_RECORD_SP(%r12)
        movl    %eax, ZEL_RECORD_RESULT(%r12)
        movl    %gs:0x68, %eax                  // the thread's last-error value
        movl    %eax, ZEL_RECORD_ERROR(%r12)
        movdqu  %xmm0, ZEL_RECORD_XMM+0(%r12)
        movdqu  %xmm1, ZEL_RECORD_XMM+16(%r12)
        movdqu  %xmm2, ZEL_RECORD_XMM+32(%r12)
        movdqu  %xmm3, ZEL_RECORD_XMM+48(%r12)
        movdqu  %xmm4, ZEL_RECORD_XMM+64(%r12)
        movdqu  %xmm5, ZEL_RECORD_XMM+80(%r12)
        movdqu  %xmm6, ZEL_RECORD_XMM+96(%r12)
        movdqu  %xmm7, ZEL_RECORD_XMM+112(%r12)
        movdqu  %xmm8, ZEL_RECORD_XMM+128(%r12)
        movdqu  %xmm9, ZEL_RECORD_XMM+144(%r12)
        movdqu  %xmm10, ZEL_RECORD_XMM+160(%r12)
        movdqu  %xmm11, ZEL_RECORD_XMM+176(%r12)
        movdqu  %xmm12, ZEL_RECORD_XMM+192(%r12)
        movdqu  %xmm13, ZEL_RECORD_XMM+208(%r12)
        movdqu  %xmm14, ZEL_RECORD_XMM+224(%r12)
        movdqu  %xmm15, ZEL_RECORD_XMM+240(%r12)
        // Full width, as the call asked (nothing above touches them).
        movl    ZEL_CALL_WIDE(%rbx), %eax
        cmpl    $2, %eax
        je      3f
        cmpl    $1, %eax
        jne     4f
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
        vmovdqu %ymm\n, ZEL_RECORD_WIDE+64*\n(%r12)
        .endr
        jmp     4f
3:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        vmovdqu64 %zmm\n, ZEL_RECORD_WIDE+64*\n(%r12)
        .endr
        .irp    n, 0,1,2,3,4,5,6,7
        kmovq   %k\n, ZEL_RECORD_MASK+8*\n(%r12)
        .endr
4:
        // The dead stack, read from below that pointer into the record.
        subq    $ZEL_DEAD_STACK_BYTES, %rsi
        leaq    ZEL_RECORD_DEAD(%r12), %rdi
        movl    $(ZEL_DEAD_STACK_BYTES / 4), %ecx
        rep movsl
        zel_restore_xmm6_15 0, %rbp
        leaq    160(%rbp), %rsp
        popq    %r12
        popq    %rdi
        popq    %rsi
        popq    %rbx
        popq    %rbp
        ret
        .seh_endproc
