/*
 * Drives base64_decode_strict through a table. Every valid input must decode to its bytes and
 * encode back to exactly the same text, so only canonical base64 passes. Every invalid input must
 * fail with its exact message, which names the symbol code and offset, the length, the last symbol
 * or the padding.
 */
#include <gtest/gtest.h>

#include "base/base64.h"

namespace veluna {
namespace {

struct Case {
  const char* input;
  const char* decoded;  // null when an error is expected
  const char* error;
};

TEST(Base64Strict, DecodesCanonicalAndNamesEachFault) {
  const Case cases[] = {
      {"", "", nullptr},
      {"Zg==", "f", nullptr},
      {"Zm8=", "fo", nullptr},
      {"Zm9v", "foo", nullptr},
      {"+/+/", "\xfb\xff\xbf", nullptr},
      {"Zm9v!", nullptr, "Invalid symbol 33, offset 4."},
      {"Zm9v\n", nullptr, "Invalid symbol 10, offset 4."},
      {"Zm-v", nullptr, "Invalid symbol 45, offset 2."},
      {"Zg==Zg==", nullptr, "Invalid symbol 61, offset 2."},
      {"Z===", nullptr, "Invalid input length: 1"},
      {"Zm9vZ", nullptr, "Invalid input length: 5"},
      {"Zh==", nullptr, "Invalid last symbol 104, offset 1."},
      {"Zm9=", nullptr, "Invalid last symbol 57, offset 2."},
      {"Zg", nullptr, "Invalid padding"},
      {"Zg=", nullptr, "Invalid padding"},
      {"Zm9v=", nullptr, "Invalid padding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = base64_decode_strict(c.input);
    if (c.decoded) {
      // ASSERT returns from the whole test, so the dereferences below run only on a decoded value.
      ASSERT_TRUE(r.ok()) << r.error().text;
      EXPECT_EQ(*r, c.decoded);
      EXPECT_EQ(base64_encode(*r), c.input);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text, c.error);
    }
  }
}

}  // namespace
}  // namespace veluna
