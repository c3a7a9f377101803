// see cipher_path.h: the selection of a tier by tests and benchmarks, and
// the table path's row, which no product choice names. Only the test build
// and the test programs call SelectCipherPath, so the product links
// neither this file nor the table path's code (tests/build checks that).

#include "cipher/cipher_path.h"
#include "cipher/cipher_tier.h"
#include "cipher/vector_wipe.h"

namespace zel {
namespace {

// The compiler may carry the table path's key words and states through
// vector registers (SSE2 is the x86-64 baseline): its row wipes them.
constexpr CipherTier kTableTier = {CipherPath::kTable, &TierEntries::TableSchedules,
                                   &TierEntries::TableEncrypt, &TierEntries::TableDecrypt,
                                   WipeXmmRegisters};

}  // namespace

bool SelectCipherPath(CipherPath path) {
  const CipherTier* tier = path == CipherPath::kTable ? &kTableTier : TierFor(path);
  if (tier == nullptr) return false;
  SelectCipherTier(tier, path);
  return true;
}

}  // namespace zel
