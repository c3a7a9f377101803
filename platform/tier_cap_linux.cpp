// see tier_cap.h: Linux, where the environment is the C library's.

#include <cstdlib>

#include "cipher/cipher_path.h"
#include "platform/tier_cap.h"

namespace zel {

void ApplyTierCapFromEnvironment() {
  CapCipherTier(std::getenv("ZELLIB_MAX_TIER"));
}

}  // namespace zel
