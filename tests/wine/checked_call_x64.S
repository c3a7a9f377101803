// zelCheckedCall(const CheckedCall* call, CallerState* state), x86-64: see
// checked_call.h. The stub's own values live in static slots while the call
// runs, since every register it could keep them in is under test; its frame
// keeps the caller's registers and holds the call's home area and stack
// arguments.
#include "tests/wine/checked_call.h"
#include "guard/callee_saved_x64.inc"

#define FRAME_BYTES 216 /* home area and stack arguments (48), xmm6-xmm15 (160), pad */

        .bss
        .p2align 3
slot_call:      .space 8
slot_state:     .space 8
slot_before:    .space 8
slot_result:    .space 8

        .section .rdata,"dr"
        .p2align 4
xmm_patterns:
        .fill   16, 1, 0x91
        .fill   16, 1, 0xA2
        .fill   16, 1, 0xB3
        .fill   16, 1, 0xC4
        .fill   16, 1, 0xD5
        .fill   16, 1, 0xE6
        .fill   16, 1, 0xF7
        .fill   16, 1, 0x08
        .fill   16, 1, 0x19
        .fill   16, 1, 0x2A

        .text
        .globl  zelCheckedCall
        .def    zelCheckedCall; .scl 2; .type 32; .endef
        .seh_proc zelCheckedCall
zelCheckedCall:
        zel_push_callee_saved
        subq    $FRAME_BYTES, %rsp
        .seh_stackalloc FRAME_BYTES
        zel_save_xmm6_15 48
        .seh_endprologue
        movq    %rcx, slot_call(%rip)
        movq    %rdx, slot_state(%rip)
        movq    %rsp, slot_before(%rip)
        movq    %rcx, %rax
        // Four arguments in registers, two on the stack above the home area.
        movq    ZEL_CHECKED_ARGS+32(%rax), %rcx
        movq    %rcx, 32(%rsp)
        movq    ZEL_CHECKED_ARGS+40(%rax), %rcx
        movq    %rcx, 40(%rsp)
        movq    ZEL_CHECKED_ARGS(%rax), %rcx
        movq    ZEL_CHECKED_ARGS+8(%rax), %rdx
        movq    ZEL_CHECKED_ARGS+16(%rax), %r8
        movq    ZEL_CHECKED_ARGS+24(%rax), %r9
        // The arguments given relative to the stack pointer, which is the
        // one at the call instruction.
        movq    ZEL_CHECKED_RELATIVE(%rax), %r10
        .irp n, 0, 1, 2, 3
        testl   $(1 << \n), %r10d
        jz      1f
        .if \n == 0
        addq    %rsp, %rcx
        .elseif \n == 1
        addq    %rsp, %rdx
        .elseif \n == 2
        addq    %rsp, %r8
        .else
        addq    %rsp, %r9
        .endif
1:
        .endr
        .irp n, 4, 5
        testl   $(1 << \n), %r10d
        jz      1f
        addq    %rsp, 8 * \n(%rsp)
1:
        .endr
        movq    ZEL_CHECKED_FN(%rax), %rax
        movabsq $0x1B1B1B1B1B1B1B1B, %rbx
        movabsq $0x2C2C2C2C2C2C2C2C, %rbp
        movabsq $0x3D3D3D3D3D3D3D3D, %rsi
        movabsq $0x4E4E4E4E4E4E4E4E, %rdi
        movabsq $0x5F5F5F5F5F5F5F5F, %r12
        movabsq $0x6A6A6A6A6A6A6A6A, %r13
        movabsq $0x7B7B7B7B7B7B7B7B, %r14
        movabsq $0x0C0C0C0C0C0C0C0C, %r15
        .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        .set    zel_slot, 16 * (\n - 6)
        movdqa  xmm_patterns + zel_slot(%rip), %xmm\n
        .endr
        callq   *%rax
        movq    %rax, slot_result(%rip)
        xorl    %r10d, %r10d
        movabsq $0x1B1B1B1B1B1B1B1B, %r11
        cmpq    %r11, %rbx
        je      1f
        orl     $1, %r10d
1:
        movabsq $0x2C2C2C2C2C2C2C2C, %r11
        cmpq    %r11, %rbp
        je      1f
        orl     $2, %r10d
1:
        movabsq $0x3D3D3D3D3D3D3D3D, %r11
        cmpq    %r11, %rsi
        je      1f
        orl     $4, %r10d
1:
        movabsq $0x4E4E4E4E4E4E4E4E, %r11
        cmpq    %r11, %rdi
        je      1f
        orl     $8, %r10d
1:
        movabsq $0x5F5F5F5F5F5F5F5F, %r11
        cmpq    %r11, %r12
        je      1f
        orl     $16, %r10d
1:
        movabsq $0x6A6A6A6A6A6A6A6A, %r11
        cmpq    %r11, %r13
        je      1f
        orl     $32, %r10d
1:
        movabsq $0x7B7B7B7B7B7B7B7B, %r11
        cmpq    %r11, %r14
        je      1f
        orl     $64, %r10d
1:
        movabsq $0x0C0C0C0C0C0C0C0C, %r11
        cmpq    %r11, %r15
        je      1f
        orl     $128, %r10d
1:
        .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        .set    zel_slot, 16 * (\n - 6)
        .set    zel_bit, 256 << (\n - 6)
        movdqa  %xmm\n, %xmm0
        pcmpeqb xmm_patterns + zel_slot(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $zel_bit, %r10d
1:
        .endr
        movq    %rsp, %r11
        subq    slot_before(%rip), %r11
        movq    slot_state(%rip), %rax
        movq    %r11, ZEL_STATE_MOVED(%rax)
        movl    %r10d, ZEL_STATE_CHANGED(%rax)
        movl    slot_result(%rip), %r11d
        movl    %r11d, ZEL_STATE_RESULT(%rax)
        movq    slot_before(%rip), %rsp
        zel_restore_xmm6_15 48, %rsp
        addq    $FRAME_BYTES, %rsp
        zel_pop_callee_saved
        ret
        .seh_endproc
