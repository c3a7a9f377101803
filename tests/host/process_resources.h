// What a host process holds that a loaded and unloaded module could leave
// behind, counted the way the test hosts can under Wine.
#ifndef ZELLIB_TESTS_HOST_PROCESS_RESOURCES_H
#define ZELLIB_TESTS_HOST_PROCESS_RESOURCES_H

#include <windows.h>

namespace zel_test {

// The process's open handles, from the system's handle table (the process
// counters are not filled in under Wine). Under Wine 8 the 64-bit wineserver
// crashes when this query meets processes that start or exit meanwhile: a
// test that makes it runs alone.
DWORD OpenHandles();

// How many TLS indexes the process can still allocate: all are taken, then
// given back.
int FreeTlsIndexes();
// The same for fiber-local storage indexes.
int FreeFlsIndexes();

}  // namespace zel_test

#endif  // ZELLIB_TESTS_HOST_PROCESS_RESOURCES_H
