// zelCheckedCall(const CheckedCall* call, CallerState* state), cdecl, 32-bit
// x86: see checked_call.h. The stub's own values live in static slots while
// the call runs, since every register it could keep them in is under test.
#include "tests/wine/checked_call.h"

        .bss
        .p2align 2
slot_call:      .space 4
slot_state:     .space 4
slot_frame:     .space 4
slot_before:    .space 4
slot_result:    .space 4

        .text
        .globl  _zelCheckedCall
        .def    _zelCheckedCall; .scl 2; .type 32; .endef
_zelCheckedCall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    8(%ebp), %eax
        movl    %eax, slot_call
        movl    12(%ebp), %eax
        movl    %eax, slot_state
        movl    %ebp, slot_frame
        movl    slot_call, %eax
        movl    %esp, slot_before
        // stdcall: the six arguments, last first; the callee removes them.
        pushl   ZEL_CHECKED_ARGS+20(%eax)
        pushl   ZEL_CHECKED_ARGS+16(%eax)
        pushl   ZEL_CHECKED_ARGS+12(%eax)
        pushl   ZEL_CHECKED_ARGS+8(%eax)
        pushl   ZEL_CHECKED_ARGS+4(%eax)
        pushl   ZEL_CHECKED_ARGS(%eax)
        // The arguments given relative to the stack pointer, which is now
        // the one at the call instruction.
        movl    ZEL_CHECKED_RELATIVE(%eax), %ecx
        .irp n, 0, 1, 2, 3, 4, 5
        testl   $(1 << \n), %ecx
        jz      1f
        addl    %esp, 4 * \n(%esp)
1:
        .endr
        movl    ZEL_CHECKED_FN(%eax), %eax
        movl    $0x1B1B1B1B, %ebx
        movl    $0x2C2C2C2C, %esi
        movl    $0x3D3D3D3D, %edi
        movl    $0x4E4E4E4E, %ebp
        call    *%eax
        movl    %eax, slot_result
        xorl    %edx, %edx
        cmpl    $0x1B1B1B1B, %ebx
        je      1f
        orl     $1, %edx
1:      cmpl    $0x2C2C2C2C, %esi
        je      2f
        orl     $2, %edx
2:      cmpl    $0x3D3D3D3D, %edi
        je      3f
        orl     $4, %edx
3:      cmpl    $0x4E4E4E4E, %ebp
        je      4f
        orl     $8, %edx
4:      movl    %esp, %ecx
        subl    slot_before, %ecx
        movl    slot_state, %eax
        movl    %ecx, ZEL_STATE_MOVED(%eax)
        movl    %edx, ZEL_STATE_CHANGED(%eax)
        movl    slot_result, %ecx
        movl    %ecx, ZEL_STATE_RESULT(%eax)
        movl    slot_frame, %ebp
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
