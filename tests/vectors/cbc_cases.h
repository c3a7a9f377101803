// Every published CBC known answer as bytes: FIPS-197 Appendix C, SP 800-38A
// F.2, and the Rijndael proposal's nine sizes (ECB, so a zero vector).
#ifndef ZELLIB_TESTS_CBC_CASES_H
#define ZELLIB_TESTS_CBC_CASES_H

#include <string>
#include <vector>

#include "tests/vectors/hex.h"
#include "tests/vectors/known_answers.h"

namespace zel_test {

struct CbcCase {
  std::string name;
  int nb;
  int nk;
  Bytes key, iv, plaintext, ciphertext;
};

inline std::vector<CbcCase> AllCbcCases() {
  std::vector<CbcCase> cases;
  auto add = [&](const CbcVector& v) {
    cases.push_back({v.name, v.nb, v.nk, FromHex(v.key), FromHex(v.iv), FromHex(v.plaintext),
                     FromHex(v.ciphertext)});
  };
  for (const auto& v : kFips197AppendixC) add(v);
  for (const auto& v : kSp80038aCbc) add(v);
  for (const auto& v : kRijndaelAllSizes) {
    const std::string name = "Rijndael nb=" + std::to_string(v.nb) + " nk=" + std::to_string(v.nk);
    cases.push_back({name, v.nb, v.nk, Prefix(kRijndaelKey, std::size_t(4 * v.nk)),
                     Bytes(std::size_t(4 * v.nb), 0),
                     Prefix(kRijndaelPlaintext, std::size_t(4 * v.nb)), FromHex(v.ciphertext)});
  }
  return cases;
}

}  // namespace zel_test

#endif  // ZELLIB_TESTS_CBC_CASES_H
