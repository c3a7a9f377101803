/* The layout of the guard's frame, written once for both of its halves:
   guard_frame_x86.S and guard_frame_x64.S build the frame with these
   offsets, and guard_frame_x86.cpp and guard_frame_x64.cpp read it through
   structs that static_assert each offset against them, so that a change to
   one half that the other does not follow does not build. Included by
   assembly and C++ alike: numbers only. */
#ifndef ZELLIB_GUARD_GUARD_FRAME_LAYOUT_H
#define ZELLIB_GUARD_GUARD_FRAME_LAYOUT_H

/* 32-bit x86: zel_guarded_call's frame, from %ebp down, is the caller's
   %ebx, %esi and %edi, then the registration record on the fs:[0] chain,
   then the unwind area. */
#define ZEL_X86_SAVED_REGISTERS 12 /* %ebx, %esi, %edi */
#define ZEL_X86_RECORD_NEXT 0      /* the chain's previous head */
#define ZEL_X86_RECORD_HANDLER 4   /* zel_guard_handler */
#define ZEL_X86_RECORD_STATE 8     /* the GuardHandlerState */
#define ZEL_X86_RECORD_FRAME 12    /* zel_guarded_call's %ebp, for the landing */
#define ZEL_X86_RECORD_BYTES 16
/* The record's place below %ebp (-28). */
#define ZEL_X86_RECORD (-(ZEL_X86_SAVED_REGISTERS + ZEL_X86_RECORD_BYTES))
#define ZEL_X86_UNWIND_AREA 4096

/* x86-64: zel_guarded_call's establisher frame, from %rbp up, below the
   caller's pushed registers. */
#define ZEL_X64_FRAME_STATE 0 /* the GuardHandlerState */
#define ZEL_X64_FRAME_XMM 16  /* the caller's xmm6-xmm15, ten 16-byte slots */
/* State, an unused word, the XMM slots and 8 bytes of pad, which leave
   %rbp 16-byte aligned below the eight pushed registers. */
#define ZEL_X64_FRAME_BYTES 184
#define ZEL_X64_UNWIND_AREA 8192
/* The home area of the call to fn, below the unwind area. */
#define ZEL_X64_HOME_BYTES 32
/* What zel_guard_unwind_and_land takes at the top of the unwind area for
   its call of RtlUnwindEx: the home area and the two stack arguments (48
   bytes), rounded up, a multiple of 16 that keeps the call aligned. */
#define ZEL_X64_UNWIND_CALL_BYTES 64

/* The one field of the GuardHandlerState (guard_frame.h) that the frame's
   routine writes, per architecture: the lowest address of the unwind area
   it reserved, written once the area is in place. */
#define ZEL_X86_STATE_UNWIND_AREA 16
#define ZEL_X64_STATE_UNWIND_AREA 32

#endif /* ZELLIB_GUARD_GUARD_FRAME_LAYOUT_H */
