// The product's choice of tier: the first tier of the product's order, from
// the cap (ZELLIB_MAX_TIER's value) down, that this processor and system
// have; never one above them, and never the table path. Any value that is
// not a product tier's name sets no cap.

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "cipher/cipher_path.h"

namespace zel_test {
namespace {

std::vector<zel::CipherPath> ProductOrder() {
  return {std::begin(zel::kProductOrder), std::end(zel::kProductOrder)};
}

// The highest tier from place `from` of the product's order down that this
// processor has, found from ProcessorHasPath alone.
zel::CipherPath ExpectedFrom(std::size_t from) {
  const std::vector<zel::CipherPath> order = ProductOrder();
  for (std::size_t i = from; i < order.size(); ++i)
    if (zel::ProcessorHasPath(order[i])) return order[i];
  return zel::CipherPath::kTable;  // what no product choice may be
}

// Each test looks at the product's choice, with no tier selected, and puts
// back the selection this run was started for.
class TierChoice : public ::testing::Test {
 protected:
  void SetUp() override { zel::SelectCipherTier(nullptr); }
  void TearDown() override {
    zel::CapCipherTier(nullptr);
    zel::SelectCipherPath(started_on_);
  }

 private:
  const zel::CipherPath started_on_ = zel::ActiveCipherPath();
};

TEST_F(TierChoice, EachCapGivesTheHighestTierAtOrBelowItThatTheProcessorHas) {
  const std::vector<zel::CipherPath> order = ProductOrder();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const char* name = zel::CipherPathName(order[i]);
    zel::CapCipherTier(name);
    const zel::CipherPath chosen = zel::ActiveCipherPath();
    EXPECT_EQ(zel::CipherPathName(chosen), zel::CipherPathName(ExpectedFrom(i))) << "cap " << name;
    EXPECT_NE(chosen, zel::CipherPath::kTable) << "cap " << name;
    EXPECT_TRUE(zel::ProcessorHasPath(chosen)) << "cap " << name;
  }
}

TEST_F(TierChoice, AnyOtherValueSetsNoCap) {
  zel::CapCipherTier(nullptr);
  const zel::CipherPath uncapped = zel::ActiveCipherPath();
  EXPECT_EQ(zel::CipherPathName(uncapped), zel::CipherPathName(ExpectedFrom(0)));
  const std::vector<zel::CipherPath> order = ProductOrder();
  // Each of these after the lowest cap: it must lift that cap, not keep it.
  for (const char* value : {"", "table", "AES-NI", "aes-ni ", " aes-ni", "aesni", "aes",
                            "vaes-zmm\n", "xmm", "hardware", "0", "-1"}) {
    zel::CapCipherTier(zel::CipherPathName(order.back()));
    zel::CapCipherTier(value);
    EXPECT_EQ(zel::CipherPathName(zel::ActiveCipherPath()), zel::CipherPathName(uncapped))
        << "ZELLIB_MAX_TIER=\"" << value << "\"";
  }
}

TEST_F(TierChoice, ASelectedTierOverridesTheCapAndTheChoiceComesBackAfterIt) {
  const std::vector<zel::CipherPath> order = ProductOrder();
  zel::CapCipherTier(zel::CipherPathName(order.back()));
  ASSERT_TRUE(zel::SelectCipherPath(zel::CipherPath::kTable));
  EXPECT_EQ(zel::ActiveCipherPath(), zel::CipherPath::kTable);
  zel::SelectCipherTier(nullptr);
  EXPECT_EQ(zel::CipherPathName(zel::ActiveCipherPath()),
            zel::CipherPathName(ExpectedFrom(order.size() - 1)));
}

}  // namespace
}  // namespace zel_test
