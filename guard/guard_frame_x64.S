/* The guard's frame on x86-64 (see guard_frame.h): the platform's table-based
   exception handling. zel_guarded_call's unwind data names its handler,
   zel_guard_handler (guard_frame_x64.cpp), for both the dispatch of an
   exception and the unwinding, as a compiler's __try does.

   zel_guarded_call's frame, from the return address down (offsets in
   guard_frame_layout.h):
     the caller's rbp, rbx, rsi, rdi, r12-r15, pushed
     pad (8 bytes)
     +16..+176 from rbp  the caller's xmm6-xmm15
     +8        unused
     +0        the GuardHandlerState; rbp points here, and it is the frame's
               establisher frame, the address the unwind data names it by
     below rbp the unwind area, ZEL_X64_UNWIND_AREA bytes that nothing uses
               until a fault is taken: the handler unwinds the frames inside
               the guard from there, not below the fault, where a stack
               overflow leaves no room for the unwinding. Its lowest
               address goes into the state, for the caller's stack burn.
     below it  fn's home area and fn's frames

   The area lies below the establisher frame, so that every frame the
   unwinding passes is below the frame it unwinds to, as the system's
   unwinder expects. The frame is a frame-pointer frame: the body moves the
   stack pointer past the area after the prologue. */

#include "guard/callee_saved_x64.inc"
#include "guard/guard_frame_layout.h"

        .text

/* int zel_guarded_call(GuardHandlerState* state, GuardedFunction fn, void* context) */
        .globl  zel_guarded_call
        .def    zel_guarded_call; .scl 2; .type 32; .endef
        .seh_proc zel_guarded_call
        .seh_handler zel_guard_handler, @except, @unwind
zel_guarded_call:
        zel_push_callee_saved
        subq    $ZEL_X64_FRAME_BYTES, %rsp
        .seh_stackalloc ZEL_X64_FRAME_BYTES
        zel_save_xmm6_15 ZEL_X64_FRAME_XMM
        movq    %rsp, %rbp
        .seh_setframe %rbp, 0
        .seh_endprologue
        movq    %rcx, ZEL_X64_FRAME_STATE(%rbp)
        /* The unwind area, a page at a time: the system commits a stack
           only as far as its guard page has been touched. */
        movl    $ZEL_X64_UNWIND_AREA / 4096, %ecx
2:      subq    $4096, %rsp
        orq     $0, (%rsp)
        decl    %ecx
        jnz     2b
        movq    ZEL_X64_FRAME_STATE(%rbp), %rax
        movq    %rsp, ZEL_X64_STATE_UNWIND_AREA(%rax)
        subq    $ZEL_X64_HOME_BYTES, %rsp
        movq    %r8, %rcx
        call    *%rdx
        movl    $1, %eax
        jmp     1f
        .globl  zel_guard_landing
zel_guard_landing:
        /* RtlUnwindEx resumes here with the stack pointer of the call to
           fn; the frame pointer is taken from it rather than from what the
           inner frames' unwinding restored. */
        leaq    ZEL_X64_UNWIND_AREA + ZEL_X64_HOME_BYTES(%rsp), %rbp
        xorl    %eax, %eax
1:
        zel_restore_xmm6_15 ZEL_X64_FRAME_XMM, %rbp
        leaq    ZEL_X64_FRAME_BYTES(%rbp), %rsp
        zel_pop_callee_saved
        ret
        .seh_endproc

/* void zel_guard_unwind_and_land(void* frame, EXCEPTION_RECORD* record,
                                  CONTEXT* context, UNWIND_HISTORY_TABLE* history),
   never returns: on the unwind area below the guard's establisher frame,
   RtlUnwindEx to that frame with zel_guard_landing as the target, which
   calls every frame inside the guard with its unwinding call and then
   resumes zel_guarded_call there, which returns 0. This routine's own
   frame is a frame-pointer frame left on the stack of the handler, so
   that the unwinding passes from the area back to the handler's frames. */
        .globl  zel_guard_unwind_and_land
        .def    zel_guard_unwind_and_land; .scl 2; .type 32; .endef
        .seh_proc zel_guard_unwind_and_land
zel_guard_unwind_and_land:
        pushq   %rbp
        .seh_pushreg %rbp
        movq    %rsp, %rbp
        .seh_setframe %rbp, 0
        .seh_endprologue
        leaq    -ZEL_X64_UNWIND_CALL_BYTES(%rcx), %rsp
        movq    %r8, 32(%rsp)           /* context */
        movq    %r9, 40(%rsp)           /* history */
        movq    %rdx, %r8               /* record */
        xorl    %r9d, %r9d              /* return value */
        leaq    zel_guard_landing(%rip), %rdx
        call    *__imp_RtlUnwindEx(%rip)
        ud2
        .seh_endproc
