// The engine tests' main: every engine test runs on the path named by
// ZELLIB_ENGINE_PATH ("hardware" for the XMM tier of the AES instructions,
// "ymm" and "zmm" for the VAES tiers, or "table"); the test run registers
// the binary once per path. A processor (or system) without that tier skips
// the run (exit code 77) instead of passing it on another path.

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

struct NamedPath {
  const char* name;
  zel::CipherPath path;
};
constexpr NamedPath kPaths[] = {{"table", zel::CipherPath::kTable},
                                {"hardware", zel::CipherPath::kAesni},
                                {"ymm", zel::CipherPath::kVaesYmm},
                                {"zmm", zel::CipherPath::kVaesZmm}};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* name = std::getenv("ZELLIB_ENGINE_PATH");
  const NamedPath* found = nullptr;
  for (const NamedPath& p : kPaths)
    if (name != nullptr && std::strcmp(name, p.name) == 0) found = &p;
  if (found == nullptr) {
    std::fprintf(stderr, "set ZELLIB_ENGINE_PATH to hardware, ymm, zmm or table\n");
    return 2;
  }
  g_requested = found->path;
  if (!zel::SelectCipherPath(g_requested)) {
    std::printf("this processor or system cannot run the %s path: not tested\n", name);
    return 77;
  }
  std::printf("engine path: %s\n", name);
  return RUN_ALL_TESTS();
}
