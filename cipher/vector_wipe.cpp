// see vector_wipe.h: the choice among the forms, the same on both
// architectures (vector_wipe_x86.cpp, vector_wipe_x64.cpp hold the forms).

#include "cipher/vector_wipe.h"

#include "cipher/cipher_path.h"

namespace zel {

void WipeVectorRegisters() {
  switch (SavedVectorState()) {
    case VectorState::kAvx512:
      return WipeAvx512Registers();
    case VectorState::kAvx:
      return WipeAvxRegisters();
    case VectorState::kSse:
    case VectorState::kNone:  // WipeXmmRegisters does nothing without SSE2
      break;
  }
  WipeXmmRegisters();
}

}  // namespace zel
