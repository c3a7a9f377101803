// ZELLIB_MAX_TIER: the environment's cap on the engine's tier
// (cipher_path.h), read once when the code that runs the engine starts:
// the module at its process attach, the Linux tool at its start. A user
// caps the tier to benchmark a slower one or to work around a processor's
// fault; the tests run every tier through the product this way.
#ifndef ZELLIB_PLATFORM_TIER_CAP_H
#define ZELLIB_PLATFORM_TIER_CAP_H

namespace zel {

// Reads ZELLIB_MAX_TIER and hands it to CapCipherTier: a product tier's
// name (vaes-zmm, vaes-ymm, aes-ni, ssse3, bitsliced) caps the tier, any
// other value or none leaves the choice to the processor. Touches no state
// of the C run-time: on Windows the variable is read with
// GetEnvironmentVariableW (tier_cap_windows.cpp), on Linux with getenv
// (tier_cap_linux.cpp).
void ApplyTierCapFromEnvironment();

}  // namespace zel

#endif  // ZELLIB_PLATFORM_TIER_CAP_H
