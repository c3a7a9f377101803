// The engine tests' main: every engine test runs on the tier named by
// ZELLIB_ENGINE_PATH (a name of zel::CipherPathName: "aes-ni", "vaes-ymm",
// "vaes-zmm", ... or "table"); the test run registers the binary once per
// tier. A processor (or system) without that tier skips the run (exit code
// 77) instead of passing it on another tier.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cipher/cipher_path.h"

namespace {

zel::CipherPath g_requested = zel::CipherPath::kTable;

TEST(EnginePath, IsTheOneThisRunWasStartedFor) {
  EXPECT_EQ(zel::ActiveCipherPath(), g_requested);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* name = std::getenv("ZELLIB_ENGINE_PATH");
  bool found = false;
  for (zel::CipherPath path : zel::kCipherPaths)
    if (name != nullptr && std::strcmp(name, zel::CipherPathName(path)) == 0) {
      g_requested = path;
      found = true;
    }
  if (!found) {
    std::fprintf(stderr, "set ZELLIB_ENGINE_PATH to a tier's name:");
    for (zel::CipherPath path : zel::kCipherPaths)
      std::fprintf(stderr, " %s", zel::CipherPathName(path));
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (!zel::SelectCipherPath(g_requested)) {
    std::printf("this processor or system cannot run the %s tier: not tested\n", name);
    return 77;
  }
  std::printf("engine tier: %s\n", name);
  return RUN_ALL_TESTS();
}
