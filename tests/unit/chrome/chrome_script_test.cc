// The compiled-in window chrome script: pure ASCII, the deployment origins in
// order, and the page contract's fixed names and texts.
#include "window/chrome_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "veluna/deployment.h"

namespace veluna {
namespace {

// The whole compiled-in script; every test here reads it through this view without copying it.
const std::string_view kScript{CHROME_SCRIPT};

// Encodes one code point as UTF-8 in one, two or three bytes and never four, so c must be below
// 0x10000. For example, 0x100 gives 0xC4 0x80 and 0x800 gives 0xE0 0xA0 0x80.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The script with its \uXXXX and \xXX escapes turned into UTF-8 (no surrogates occur).
std::string unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash followed by 'u' takes four hex digits and one followed by 'x' takes two; any
    // other backslash, or one at the very end, is copied as it is.
    const std::size_t digits = (s[i] == '\\' && i + 1 < s.size())
                                   ? (s[i + 1] == 'u' ? 4 : s[i + 1] == 'x' ? 2 : 0)
                                   : 0;
    // An escape cut short by the end of the input falls through and is copied byte by byte.
    if (digits != 0 && i + 2 + digits <= s.size()) {
      append_utf8(out, static_cast<std::uint32_t>(
                           std::stoul(std::string(s.substr(i + 2, digits)), nullptr, 16)));
      // Skips the letter and the digits, and the loop's own increment passes the backslash, so
      // \x41 at i = 0 yields 'A' and the loop resumes at i = 4.
      i += 1 + digits;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Only newline, tab and printable ASCII bytes are accepted, so any non-ASCII text must reach the
// script as escapes.
TEST(ChromeScript, IsPureAsciiWithoutPlaceholders) {
  ASSERT_FALSE(kScript.empty());
  for (std::size_t i = 0; i < kScript.size(); ++i) {
    const auto c = static_cast<unsigned char>(kScript[i]);
    ASSERT_TRUE(c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) << "byte " << i;
  }
  EXPECT_EQ(kScript.find('@'), std::string_view::npos);
}

TEST(ChromeScript, IsOneStrictFunctionExpressionRunAtOnce) {
  EXPECT_TRUE(kScript.starts_with("(function () {\n  'use strict';"));
  EXPECT_TRUE(kScript.ends_with("})();\n"));
}

// Each quoted origin must occur exactly once and later than the one before: the app host first,
// then the sign-in hosts in table order.
TEST(ChromeScript, HoldsTheFourOriginsInOrder) {
  const std::string origins[] = {
      "'https://" + std::string(APP_HOST) + "'",
      "'https://" + std::string(SIGN_IN_HOSTS[0]) + "'",
      "'https://" + std::string(SIGN_IN_HOSTS[1]) + "'",
      "'https://" + std::string(SIGN_IN_HOSTS[2]) + "'",
  };
  std::size_t previous = 0;
  for (const auto& origin : origins) {
    const std::size_t at = kScript.find(origin);
    ASSERT_NE(at, std::string_view::npos) << origin;
    EXPECT_GT(at, previous) << origin;
    EXPECT_EQ(kScript.find(origin, at + 1), std::string_view::npos) << origin;
    previous = at;
  }
}

TEST(ChromeScript, HoldsTheFixedNamesAndTexts) {
  // Matching runs against the unescaped text, so the Korean literals below, written as UTF-8 in
  // this source, meet the script's escapes after conversion.
  const std::string text = unescaped(kScript);
  const char* fixed[] = {
      "'wrel-client=desktop; Path=/; SameSite=Lax; Secure; Max-Age=31536000'",
      "'wrel-window-chrome'", "'wrel-window-drag'", "'wrel-window-error'",
      "'data-wrel-window-header'", "header[data-wrel-shell=\"desktop\"]", "'--wrel-chrome-h'",
      "'data-client', 'desktop'", "'data-material', 'mica'", "'platformVersion'",
      "'plugin:window|minimize'", "'plugin:window|toggle_maximize'", "'plugin:window|close'",
      "'plugin:window|start_dragging'", "{ label: this.label }",
      "'M1 6h10'", "'M1.5 1.5h9v9h-9z'", "'M1 1l10 10M11 1L1 11'", "'0 0 12 12'",
      "'Window control failed:'", "+ '/desktop'",
      "'button,a,input,select,textarea,[role=\"button\"],[contenteditable=\"true\"]'",
      "'F5'", "'Home'", "'ArrowLeft'", "'ArrowRight'",
      // Korean texts.
      "'공통 도구'", "'창 제어'", "'드래그하여 창 이동 · 두 번 클릭하여 최대화'",
      "'창 제어를 실행하지 못했습니다. 창을 닫으려면 Alt+F4를 누르세요.'",
      "'최소화'", "'최대화 / 복원'", "'닫기'",
  };
  for (const char* item : fixed) {
    EXPECT_NE(text.find(item), std::string::npos) << item;
  }
  // The middle dot is an \x escape, the Korean letters \u escapes.
  EXPECT_NE(kScript.find("\\uc774\\ub3d9 \\xb7 \\ub450"), std::string_view::npos);
}

}  // namespace
}  // namespace veluna
