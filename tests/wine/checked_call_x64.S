// zelCheckedCall(const CheckedCall* call, CallerState* state), x86-64: see
// checked_call.h. The stub's own values live in static slots while the call
// runs, since every register it could keep them in is under test; its frame
// keeps the caller's registers and holds the call's home area and stack
// arguments.
#include "tests/wine/checked_call.h"

#define FRAME_BYTES 216 /* home area and stack arguments (48), xmm6-xmm15 (160), pad */

        .bss
        .p2align 3
slot_call:      .space 8
slot_state:     .space 8
slot_before:    .space 8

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
        pushq   %r13
        .seh_pushreg %r13
        pushq   %r14
        .seh_pushreg %r14
        pushq   %r15
        .seh_pushreg %r15
        subq    $FRAME_BYTES, %rsp
        .seh_stackalloc FRAME_BYTES
        movaps  %xmm6, 48(%rsp)
        .seh_savexmm %xmm6, 48
        movaps  %xmm7, 64(%rsp)
        .seh_savexmm %xmm7, 64
        movaps  %xmm8, 80(%rsp)
        .seh_savexmm %xmm8, 80
        movaps  %xmm9, 96(%rsp)
        .seh_savexmm %xmm9, 96
        movaps  %xmm10, 112(%rsp)
        .seh_savexmm %xmm10, 112
        movaps  %xmm11, 128(%rsp)
        .seh_savexmm %xmm11, 128
        movaps  %xmm12, 144(%rsp)
        .seh_savexmm %xmm12, 144
        movaps  %xmm13, 160(%rsp)
        .seh_savexmm %xmm13, 160
        movaps  %xmm14, 176(%rsp)
        .seh_savexmm %xmm14, 176
        movaps  %xmm15, 192(%rsp)
        .seh_savexmm %xmm15, 192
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
        movq    ZEL_CHECKED_FN(%rax), %rax
        movabsq $0x1B1B1B1B1B1B1B1B, %rbx
        movabsq $0x2C2C2C2C2C2C2C2C, %rbp
        movabsq $0x3D3D3D3D3D3D3D3D, %rsi
        movabsq $0x4E4E4E4E4E4E4E4E, %rdi
        movabsq $0x5F5F5F5F5F5F5F5F, %r12
        movabsq $0x6A6A6A6A6A6A6A6A, %r13
        movabsq $0x7B7B7B7B7B7B7B7B, %r14
        movabsq $0x0C0C0C0C0C0C0C0C, %r15
        movdqa  xmm_patterns+0(%rip), %xmm6
        movdqa  xmm_patterns+16(%rip), %xmm7
        movdqa  xmm_patterns+32(%rip), %xmm8
        movdqa  xmm_patterns+48(%rip), %xmm9
        movdqa  xmm_patterns+64(%rip), %xmm10
        movdqa  xmm_patterns+80(%rip), %xmm11
        movdqa  xmm_patterns+96(%rip), %xmm12
        movdqa  xmm_patterns+112(%rip), %xmm13
        movdqa  xmm_patterns+128(%rip), %xmm14
        movdqa  xmm_patterns+144(%rip), %xmm15
        callq   *%rax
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
        movdqa  %xmm6, %xmm0
        pcmpeqb xmm_patterns+0(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $256, %r10d
1:
        movdqa  %xmm7, %xmm0
        pcmpeqb xmm_patterns+16(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $512, %r10d
1:
        movdqa  %xmm8, %xmm0
        pcmpeqb xmm_patterns+32(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $1024, %r10d
1:
        movdqa  %xmm9, %xmm0
        pcmpeqb xmm_patterns+48(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $2048, %r10d
1:
        movdqa  %xmm10, %xmm0
        pcmpeqb xmm_patterns+64(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $4096, %r10d
1:
        movdqa  %xmm11, %xmm0
        pcmpeqb xmm_patterns+80(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $8192, %r10d
1:
        movdqa  %xmm12, %xmm0
        pcmpeqb xmm_patterns+96(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $16384, %r10d
1:
        movdqa  %xmm13, %xmm0
        pcmpeqb xmm_patterns+112(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $32768, %r10d
1:
        movdqa  %xmm14, %xmm0
        pcmpeqb xmm_patterns+128(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $65536, %r10d
1:
        movdqa  %xmm15, %xmm0
        pcmpeqb xmm_patterns+144(%rip), %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      1f
        orl     $131072, %r10d
1:
        movq    %rsp, %r11
        subq    slot_before(%rip), %r11
        movq    slot_state(%rip), %rax
        movq    %r11, ZEL_STATE_MOVED(%rax)
        movl    %r10d, ZEL_STATE_CHANGED(%rax)
        movq    slot_before(%rip), %rsp
        movaps  48(%rsp), %xmm6
        movaps  64(%rsp), %xmm7
        movaps  80(%rsp), %xmm8
        movaps  96(%rsp), %xmm9
        movaps  112(%rsp), %xmm10
        movaps  128(%rsp), %xmm11
        movaps  144(%rsp), %xmm12
        movaps  160(%rsp), %xmm13
        movaps  176(%rsp), %xmm14
        movaps  192(%rsp), %xmm15
        addq    $FRAME_BYTES, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rdi
        popq    %rsi
        popq    %rbx
        popq    %rbp
        ret
        .seh_endproc
