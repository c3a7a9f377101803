/* The guard's frame on 32-bit x86 (see guard_frame.h): a registration
   record on the thread's fs:[0] chain, as a compiler builds for __try.

   zel_guarded_call's frame, from %ebp down (offsets in
   guard_frame_layout.h):
     -4..-12   the caller's %ebx, %esi, %edi
     -28       the registration record:
                 +0   next      the chain's previous head
                 +4   handler   zel_guard_handler (guard_frame_x86.cpp)
                 +8   state     the GuardHandlerState
                 +12  frame     zel_guarded_call's %ebp, for the landing
     below it  the unwind area, ZEL_X86_UNWIND_AREA bytes that nothing uses
               until a fault is taken: the inner frames are unwound on it,
               not below the fault, where a stack overflow leaves no room
               for the unwinding; its lowest address goes into the state,
               for the caller's stack burn
     below     fn's frames

   The frame carries call-frame information, so that debuggers and GCC's
   unwinder can pass it. */

#include "guard/guard_frame_layout.h"

/* The prologue pushes the three registers and then the record's fields from
   its last to its first: the layout must be that order. */
#if ZEL_X86_SAVED_REGISTERS != 12 || ZEL_X86_RECORD_NEXT != 0 || ZEL_X86_RECORD_HANDLER != 4 || \
    ZEL_X86_RECORD_STATE != 8 || ZEL_X86_RECORD_FRAME != 12 || ZEL_X86_RECORD_BYTES != 16
#error "guard_frame_layout.h no longer matches the pushes of zel_guarded_call"
#endif

        .text

/* int zel_guarded_call(GuardHandlerState* state, GuardedFunction fn, void* context) */
        .globl  _zel_guarded_call
        .def    _zel_guarded_call; .scl 2; .type 32; .endef
_zel_guarded_call:
        .cfi_startproc
        pushl   %ebp
        .cfi_def_cfa_offset 8
        .cfi_offset %ebp, -8
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %ebx
        .cfi_offset %ebx, -12
        pushl   %esi
        .cfi_offset %esi, -16
        pushl   %edi
        .cfi_offset %edi, -20
        pushl   %ebp                    /* frame */
        pushl   8(%ebp)                 /* state */
        pushl   $_zel_guard_handler     /* handler */
        pushl   %fs:0                   /* next */
        movl    %esp, %fs:0
        /* The unwind area, a page at a time: the system commits a stack
           only as far as its guard page has been touched. */
        movl    $ZEL_X86_UNWIND_AREA / 4096, %ecx
2:      subl    $4096, %esp
        orl     $0, (%esp)
        decl    %ecx
        jnz     2b
        movl    8(%ebp), %eax
        movl    %esp, ZEL_X86_STATE_UNWIND_AREA(%eax)
        /* The code called keeps a 16-byte aligned stack. */
        andl    $-16, %esp
        subl    $12, %esp
        pushl   16(%ebp)
        call    *12(%ebp)
        movl    ZEL_X86_RECORD + ZEL_X86_RECORD_NEXT(%ebp), %eax
        movl    %eax, %fs:0
        movl    $1, %eax
        jmp     1f
zel_guard_resume:
        xorl    %eax, %eax
1:      leal    -ZEL_X86_SAVED_REGISTERS(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc

/* void zel_guard_unwind_and_land(record, EXCEPTION_RECORD*), never returns:
   on the unwind area, RtlUnwind to the registration record, which calls
   every frame inside it with its unwinding call; then leaves the guard's
   frame and resumes in zel_guarded_call, which returns 0. After RtlUnwind
   the chain's head is the record, or stale: it is set from the record. The
   callee-saved registers come back from zel_guarded_call's frame, whatever
   RtlUnwind left in them. */
        .globl  _zel_guard_unwind_and_land
        .def    _zel_guard_unwind_and_land; .scl 2; .type 32; .endef
_zel_guard_unwind_and_land:
        movl    4(%esp), %eax
        movl    8(%esp), %edx
        movl    %eax, %esp
        pushl   %eax
        pushl   $0
        pushl   %edx
        pushl   $3f
        pushl   %eax
        call    _RtlUnwind@16
3:      popl    %eax
        movl    ZEL_X86_RECORD_NEXT(%eax), %ecx
        movl    %ecx, %fs:0
        movl    ZEL_X86_RECORD_FRAME(%eax), %ebp
        jmp     zel_guard_resume
