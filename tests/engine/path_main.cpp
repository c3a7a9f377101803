// The engine tests' main: every engine test runs on the path named by
// ZELLIB_ENGINE_PATH ("hardware" or "table"); the test run registers the
// binary once per path. A processor without the hardware path skips that
// run (exit code 77) instead of passing it on the table code.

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
  if (name == nullptr || (std::strcmp(name, "hardware") != 0 && std::strcmp(name, "table") != 0)) {
    std::fprintf(stderr, "set ZELLIB_ENGINE_PATH to hardware or table\n");
    return 2;
  }
  g_requested =
      std::strcmp(name, "hardware") == 0 ? zel::CipherPath::kAesni : zel::CipherPath::kTable;
  if (!zel::SelectCipherPath(g_requested)) {
    std::printf("this processor has no AES instructions: the hardware path is not tested\n");
    return 77;
  }
  std::printf("engine path: %s\n", name);
  return RUN_ALL_TESTS();
}
