// Which tier of the engine runs (cipher_tier.h): chosen once per process
// from CPUID and from XCR0 (XGETBV), which says whether the operating
// system saves the YMM and ZMM registers' state; CPUID alone does not say
// that the registers are usable. The product's order, widest first:
//
// - vaes-zmm: VAES on ZMM registers, four AES blocks or two wide blocks per
//   register, with AVX512F, AVX512BW, AVX512VL and VAES (cbc_vaes_zmm.cpp);
//   the wide blocks with AVX512VBMI too (cbc_vaes_zmm_vbmi.cpp), else the
//   ymm tier's forms;
// - vaes-ymm: VAES on YMM registers, two AES blocks or one wide block per
//   register, with AVX2 and VAES (cbc_vaes_ymm.cpp; VEX encoding only, as
//   processors with VAES but without AVX-512 have);
// - aes-ni: AES-NI on XMM registers, with SSSE3 and SSE4.1 (aesni.h); the
//   VAES tiers take its schedules, its encryption of AES blocks, and the
//   parts of a buffer their registers do not fill;
// - ssse3: the S-box by inversion in a tower field with 16-entry PSHUFB
//   lookups, on processors with SSSE3 (vperm.h); the wide blocks' exchange
//   between their two registers by PBLENDVB where SSE4.1 is there too;
// - bitsliced: the S-box as a circuit of logic gates over bit planes in
//   integer registers, on any x86 processor (bitsliced.h).
//
// The table path, the reference engine, is in no product choice: only a
// test or a benchmark selects it (SelectCipherPath, tier_selection.cpp,
// which the product does not link).
#ifndef ZELLIB_CIPHER_CIPHER_PATH_H
#define ZELLIB_CIPHER_CIPHER_PATH_H

namespace zel {

struct CipherTier;

// The tiers, the table path, and the rows a tier has for a processor that
// lacks an extension of it, which the tests select on any processor that
// can run them: kVaesZmmWithoutVbmi, the vaes-zmm tier where AVX512VBMI is
// missing; kVpermWithoutSse41, the ssse3 tier where SSE4.1 is.
enum class CipherPath {
  kTable = 0,
  kAesni = 1,
  kVaesYmm = 2,
  kVaesZmm = 3,
  kVperm = 4,
  kBitsliced = 5,
  kVaesZmmWithoutVbmi = 6,
  kVpermWithoutSse41 = 7,
};

// The product's tiers, widest first.
constexpr CipherPath kProductOrder[] = {CipherPath::kVaesZmm, CipherPath::kVaesYmm,
                                        CipherPath::kAesni, CipherPath::kVperm,
                                        CipherPath::kBitsliced};

// Every path: the product's order, the lesser rows, then the table path.
constexpr CipherPath kCipherPaths[] = {CipherPath::kVaesZmm,
                                       CipherPath::kVaesYmm,
                                       CipherPath::kAesni,
                                       CipherPath::kVperm,
                                       CipherPath::kBitsliced,
                                       CipherPath::kVaesZmmWithoutVbmi,
                                       CipherPath::kVpermWithoutSse41,
                                       CipherPath::kTable};

// The vector-register state the operating system saves for this process
// (XCR0): what the register wipe may and must clear.
enum class VectorState {
  kNone,    // no SSE2: no vector register to wipe
  kSse,     // XMM registers only
  kAvx,     // YMM (XCR0 bits 1 and 2)
  kAvx512,  // ZMM, ZMM16-31 and the opmask registers (XCR0 bits 5 to 7 too)
};

VectorState SavedVectorState();

// The processor and the operating system can run `path` (the table path:
// always).
bool ProcessorHasPath(CipherPath path);

// `path`'s row for this processor (for a product tier, the best of its
// rows), or null where the processor or the system cannot run it. Null for
// the table path, which only SelectCipherPath reaches.
const CipherTier* TierFor(CipherPath path);

// The tier the engine's next MakeKey takes: the one a test selected, else
// the product's choice, made at the first use and kept: the first tier of
// the product's order, from the cap down, that the processor and system
// have. Its path: the one a test selected, else the chosen tier's.
const CipherTier& ActiveCipherTier();
CipherPath ActiveCipherPath();

// ZELLIB_MAX_TIER's value: a product tier's name (vaes-zmm, vaes-ymm,
// aes-ni, ssse3, bitsliced) caps the product's choice at that tier; it
// never raises the choice above what the processor and system have. Any other value, null
// included, sets no cap. Called once, before the first use (the module's
// attach, the tool's start): the choice is made again after it.
void CapCipherTier(const char* name);

// The tier's name as ZELLIB_MAX_TIER and the tests' output name it
// ("table" for the table path).
const char* CipherPathName(CipherPath path);

// For tests and benchmarks (tier_selection.cpp): makes `path` the active
// one and returns true; returns false, and changes nothing, for a tier
// this processor cannot run. Not to be called while a buffer operation
// runs.
bool SelectCipherPath(CipherPath path);

// The row SelectCipherPath sets for `path`; null returns to the product's
// choice.
void SelectCipherTier(const CipherTier* tier, CipherPath path = CipherPath::kTable);

}  // namespace zel

#endif  // ZELLIB_CIPHER_CIPHER_PATH_H
