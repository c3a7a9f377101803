// Linked into every GoogleTest host that runs under Wine: the process is of
// the architecture the host was built for, so that a 64-bit run cannot pass
// with a 32-bit process (or the reverse).

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/consumer/process_machine.h"

namespace zel_test {
namespace {

TEST(TestHost, RunsAsAProcessOfTheArchitectureItWasBuiltFor) {
  EXPECT_EQ(ZelProcessMachine(), ZEL_BUILD_MACHINE) << "built for " ZEL_BUILD_MACHINE_NAME;
  BOOL wow64 = TRUE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  if (sizeof(void*) == 8) {
    EXPECT_FALSE(wow64) << "a 64-bit host runs natively, not under WoW64";
  }
  // Modules loaded into the process are of its machine too: kernel32's image.
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA("kernel32.dll"));
  ASSERT_NE(base, nullptr);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  EXPECT_EQ(nt->FileHeader.Machine, ZEL_BUILD_MACHINE);
}

}  // namespace
}  // namespace zel_test
