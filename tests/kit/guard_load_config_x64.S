/* The load configuration that Control Flow Guard needs in an x86-64 image,
   which this MinGW run-time does not provide: the loader finds the guard's
   function table through it and, where the system enforces the guard,
   replaces the two check pointers with its own. Until then they point to a
   check that lets every call pass. lld-link (/guard:cf) defines the
   __guard_* tables and counts. Offsets are those of
   IMAGE_LOAD_CONFIG_DIRECTORY64. */
        .data
        .p2align 3
        .globl __guard_check_icall_fptr
__guard_check_icall_fptr:
        .quad guard_check_nothing
        .globl __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
        .quad guard_dispatch_unchecked

        .section .rdata,"dr"
        .p2align 3
        .globl _load_config_used
_load_config_used:
        .long 192                       /* Size: through GuardLongJumpTargetCount */
        .fill 108, 1, 0                 /* TimeDateStamp .. SEHandlerCount */
        .quad __guard_check_icall_fptr  /* 112 GuardCFCheckFunctionPointer */
        .quad __guard_dispatch_icall_fptr
        .quad __guard_fids_table        /* 128 GuardCFFunctionTable */
        .quad __guard_fids_count
        .long __guard_flags             /* 144 GuardFlags */
        .fill 12, 1, 0                  /* CodeIntegrity */
        .quad __guard_iat_table         /* 160 */
        .quad __guard_iat_count
        .quad __guard_longjmp_table
        .quad __guard_longjmp_count

        .text
guard_check_nothing:
        ret
/* The dispatch form: the target is in rax. */
guard_dispatch_unchecked:
        jmp *%rax
