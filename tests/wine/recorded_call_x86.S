// zelRecordedCall(const RecordedCall* call, CallRecord* record), cdecl: see
// recorded_call.h. Between the return of the called export and the copy of
// the dead stack nothing is pushed, and no function is called.
#include "tests/wine/recorded_call.h"

        .text
        .globl  _zelRecordedCall
        .def    _zelRecordedCall; .scl 2; .type 32; .endef
_zelRecordedCall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    8(%ebp), %ebx                   // the call
        andl    $-16, %esp
        subl    ZEL_CALL_MISALIGN(%ebx), %esp   // as the caller asked
        // The pattern, from the deepest byte up to the stack pointer.
        movl    %esp, %edi
        subl    $ZEL_DEAD_STACK_BYTES, %edi
        movl    $(ZEL_DEAD_STACK_BYTES / 4), %ecx
        movl    ZEL_CALL_FILL(%ebx), %eax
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
        // The registers' upper parts too, where the system saves them.
        movl    ZEL_CALL_WIDE(%ebx), %eax
        testl   %eax, %eax
        jz      2f
        vzeroall
        cmpl    $2, %eax
        jne     2f
        .irp    n, 0,1,2,3,4,5,6,7
        kxorq   %k\n, %k\n, %k\n
        .endr
2:
        // stdcall: the six arguments, last first; the callee removes them.
        pushl   ZEL_CALL_ARGS+20(%ebx)
        pushl   ZEL_CALL_ARGS+16(%ebx)
        pushl   ZEL_CALL_ARGS+12(%ebx)
        pushl   ZEL_CALL_ARGS+8(%ebx)
        pushl   ZEL_CALL_ARGS+4(%ebx)
        pushl   ZEL_CALL_ARGS(%ebx)
        call    *ZEL_CALL_FN(%ebx)
        movl    12(%ebp), %edx                  // the record
        movl    %esp, ZEL_RECORD_SP(%edx)
        movl    %eax, ZEL_RECORD_RESULT(%edx)
        movl    %fs:0x34, %eax                  // the thread's last-error value
        movl    %eax, ZEL_RECORD_ERROR(%edx)
        movdqu  %xmm0, ZEL_RECORD_XMM+0(%edx)
        movdqu  %xmm1, ZEL_RECORD_XMM+16(%edx)
        movdqu  %xmm2, ZEL_RECORD_XMM+32(%edx)
        movdqu  %xmm3, ZEL_RECORD_XMM+48(%edx)
        movdqu  %xmm4, ZEL_RECORD_XMM+64(%edx)
        movdqu  %xmm5, ZEL_RECORD_XMM+80(%edx)
        movdqu  %xmm6, ZEL_RECORD_XMM+96(%edx)
        movdqu  %xmm7, ZEL_RECORD_XMM+112(%edx)
        // Full width, as the call asked (nothing above touches them).
        movl    ZEL_CALL_WIDE(%ebx), %eax
        cmpl    $2, %eax
        je      3f
        cmpl    $1, %eax
        jne     4f
        .irp    n, 0,1,2,3,4,5,6,7
        vmovdqu %ymm\n, ZEL_RECORD_WIDE+64*\n(%edx)
        .endr
        jmp     4f
3:
        .irp    n, 0,1,2,3,4,5,6,7
        vmovdqu64 %zmm\n, ZEL_RECORD_WIDE+64*\n(%edx)
        .endr
        .irp    n, 0,1,2,3,4,5,6,7
        kmovq   %k\n, ZEL_RECORD_MASK+8*\n(%edx)
        .endr
4:
        // The dead stack, read from below the pointer into the record.
        leal    -ZEL_DEAD_STACK_BYTES(%esp), %esi
        leal    ZEL_RECORD_DEAD(%edx), %edi
        movl    $(ZEL_DEAD_STACK_BYTES / 4), %ecx
        rep movsl
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
