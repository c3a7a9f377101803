/* Whether the running process is of the architecture this host was compiled
   for: the machine field of the process's own image (its PE header, found
   at __ImageBase, which both GNU ld and lld-link define) against the
   compiler's target. A 64-bit test host that ran in some other way (a
   32-bit build picked up by mistake, a prefix of the other architecture)
   fails here rather than passing 32-bit results off as 64-bit ones. C99,
   with no C run-time and no Windows header, for every kind of test host. */
#ifndef ZELLIB_TESTS_PROCESS_MACHINE_H
#define ZELLIB_TESTS_PROCESS_MACHINE_H

#if defined(__x86_64__) || defined(_M_X64)
#define ZEL_BUILD_MACHINE 0x8664u /* IMAGE_FILE_MACHINE_AMD64 */
#define ZEL_BUILD_MACHINE_NAME "x86-64"
#else
#define ZEL_BUILD_MACHINE 0x014Cu /* IMAGE_FILE_MACHINE_I386 */
#define ZEL_BUILD_MACHINE_NAME "x86"
#endif

#ifdef __cplusplus
extern "C" const unsigned char __ImageBase[];
#else
extern const unsigned char __ImageBase[];
#endif

/* The machine field of the running image's PE header. */
static inline unsigned ZelProcessMachine(void) {
  const unsigned char* base = __ImageBase;
  const unsigned long header = (unsigned long)base[0x3C] | (unsigned long)base[0x3D] << 8 |
                               (unsigned long)base[0x3E] << 16 | (unsigned long)base[0x3F] << 24;
  return (unsigned)base[header + 4] | (unsigned)base[header + 5] << 8;
}

/* 1 when the process runs an image of the machine this host was compiled
   for. */
static inline int ZelProcessIsOfBuildMachine(void) {
  return ZelProcessMachine() == ZEL_BUILD_MACHINE;
}

#endif /* ZELLIB_TESTS_PROCESS_MACHINE_H */
