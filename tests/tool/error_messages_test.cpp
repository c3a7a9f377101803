// Every code of ZelLib.h has its own explanation for the tool's user, and
// the class of exit code it ends the tool with; --help lists every exit code.

#include "tool/error_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/ZelLib.h"
#include "api/version.h"
#include "tool/help_text.h"

namespace {

struct Code {
  std::uint32_t value;
  const char* name;
  ExitCode exit_code;
};

#define ZEL_CODE(name, exit_code) \
  { name, #name, exit_code }

// Only the data's length is refused input; the other codes cannot come from
// the tool's own checked arguments, so they are failures.
const Code kCodes[] = {
    ZEL_CODE(ERR_BAD_LENGTH, kExitRefused),    ZEL_CODE(ERR_BAD_CIPHER_LENGTH, kExitRefused),
    ZEL_CODE(ERR_BAD_BLOCK_SIZE, kExitFailed), ZEL_CODE(ERR_BAD_KEY_SIZE, kExitFailed),
    ZEL_CODE(ERR_KEY_TOO_LONG, kExitFailed),   ZEL_CODE(ERR_ENCRYPT_FAILED, kExitFailed),
    ZEL_CODE(ERR_DECRYPT_FAILED, kExitFailed), ZEL_CODE(ERR_NOT_READABLE, kExitFailed),
    ZEL_CODE(ERR_NOT_WRITABLE, kExitFailed),   ZEL_CODE(ERR_INVALID_PARAMETER, kExitFailed),
    ZEL_CODE(ERR_FATAL, kExitFailed),
};

TEST(ErrorMessages, EveryCodeIsExplainedUnderItsOwnName) {
  std::set<std::string> advice;
  for (const Code& c : kCodes) {
    const ErrorExplanation e = ExplainError(c.value);
    EXPECT_STREQ(e.name, c.name);
    EXPECT_EQ(e.exit_code, c.exit_code) << c.name;
    EXPECT_GT(std::string(e.advice).size(), 20u) << c.name;
    advice.insert(e.advice);
  }
  // The two "cipher refused" codes share their advice; every other differs.
  EXPECT_EQ(advice.size(), std::size(kCodes) - 1);
}

TEST(ErrorMessages, AnUnknownCodeIsAFailureThatSaysSo) {
  const ErrorExplanation e = ExplainError(0x12345678);
  EXPECT_STREQ(e.name, "unknown error");
  EXPECT_EQ(e.exit_code, kExitFailed);
  EXPECT_EQ(DescribeError(0x12345678).rfind("unknown error (0x12345678): ", 0), 0u);
}

TEST(ErrorMessages, TheDescriptionNamesTheCodeInHex) {
  EXPECT_EQ(DescribeError(ERR_BAD_LENGTH).rfind("ERR_BAD_LENGTH (0x24400001): ", 0), 0u);
  EXPECT_EQ(DescribeError(ERR_FATAL).rfind("ERR_FATAL (0x24ffffff): ", 0), 0u);
  EXPECT_NE(DescribeError(ERR_BAD_LENGTH).find("no padding"), std::string::npos);
}

TEST(ExitCodes, HelpListsEveryExitCodeOnceWithItsMeaning) {
  const std::string help = HelpText();
  int expected = 0;
  for (const ExitCodeMeaning& e : kExitCodeMeanings) {
    EXPECT_EQ(int(e.code), expected++) << "in increasing order, none missing";
    const std::string line = "\n  " + std::to_string(int(e.code)) + "  " + e.meaning + "\n";
    const std::size_t at = help.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    EXPECT_EQ(help.find(line, at + 1), std::string::npos) << line;
  }
}

// GNU's form: the name and version, the copyright notice, the licence.
TEST(ExitCodes, VersionIsTheProductVersionWithItsCopyrightAndLicence) {
  EXPECT_EQ(VersionText(), std::string("zelcrypt ") + ZELLIB_PRODUCT_VERSION_TEXT +
                               "\nCopyright (C) 2026 the ZelLib developers.\n"
                               "License: proprietary. The terms are those under which the ZelLib "
                               "product was supplied to you.\n");
}

}  // namespace
