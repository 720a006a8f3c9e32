// The page-bridge key: drawn from the system's random source at every start, written
// as Z85, and matched only in full.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/z85.h"
#include "platform/bridge_call.h"
#include "platform/os_random.h"
#include "platform/shell.h"

namespace veluna {
namespace {

TEST(BridgeKey, Z85KnownAnswers) {
  // The reference vector of the Z85 definition, and the alphabet's two ends.
  const std::array<unsigned char, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  const std::array<unsigned char, 4> zero{}, ones{0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(zero), "00000");
  EXPECT_EQ(z85_encode(ones), "%nSc0");
  EXPECT_EQ(z85_encode(std::array<unsigned char, 16>{}), std::string(20, '0'));
  EXPECT_EQ(z85_encode(std::span<const unsigned char>{}), "");
}

TEST(BridgeKey, FreshAtEveryStartTwentyZ85Characters) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  const std::string first = shell_new_app().bridge_key;
  const std::string second = shell_new_app().bridge_key;
  EXPECT_EQ(first.size(), 20u);
  EXPECT_EQ(second.size(), 20u);
  EXPECT_EQ(first.find_first_not_of(alphabet), std::string::npos);
  EXPECT_NE(first, second);

  std::array<unsigned char, 64> a{}, b{};
  ASSERT_TRUE(os_random_bytes(a));
  ASSERT_TRUE(os_random_bytes(b));
  EXPECT_NE(a, b);
}

TEST(BridgeKey, OnlyTheWholeKeyMatches) {
  const std::string key = "abc/*?&<>()[]{}@%$#0";
  EXPECT_TRUE(bridge_key_matches(key, key));
  for (const std::string& given : {std::string(), key.substr(1), key + "0", key.substr(0, 19) + "1",
                                   std::string("Abc/*?&<>()[]{}@%$#0")})
    EXPECT_FALSE(bridge_key_matches(given, key)) << given;
  EXPECT_FALSE(bridge_key_matches("", ""));  // no key: nothing matches
}

}  // namespace
}  // namespace veluna
