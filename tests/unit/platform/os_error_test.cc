#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "platform/os_error.h"

namespace veluna {
namespace {

// A category whose messages come in a legacy single-byte encoding, as the C++ library
// gives them on Windows (the ANSI code page) or in a non-UTF-8 locale.
class LegacyCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "legacy"; }
  std::string message(int) const override { return "caf\xE9 ferm\xE9"; }
};

// Error texts reach dialogs and page replies, which take UTF-8 only.
TEST(OsErrorText, IsAlwaysUtf8) {
  static const LegacyCategory legacy;
  const std::string text = os_error_text(std::error_code(7, legacy));
  EXPECT_TRUE(is_valid_utf8(text)) << text;
  EXPECT_EQ(text.rfind("caf", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 13), " (os error 7)");

  for (const std::error_code& ec :
       {std::error_code(ENOENT, std::generic_category()),
        std::error_code(5, std::system_category()), std::make_error_code(std::errc::file_exists)}) {
    SCOPED_TRACE(ec.value());
    EXPECT_TRUE(is_valid_utf8(os_error_text(ec)));
    EXPECT_FALSE(system_error_message(ec).empty());
  }
  EXPECT_EQ(os_error_text(ENOENT),
            system_error_message(std::error_code(ENOENT, std::generic_category())) + " (os error " +
                std::to_string(ENOENT) + ")");
}

}  // namespace
}  // namespace veluna
