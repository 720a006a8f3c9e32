// Glob patterns for window and web-view labels: '?', '*', '**', '[...]', '[!...]',
// case-sensitive. Our own because the Windows build has no fnmatch.
// '?', '*' and bracket classes never match '/'; '**' matches anything. A ']' right after
// '[' or '[!' is a member of the class, and so is a '-' at either end. Every other
// character, '\\' included, stands for itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace veluna {

class GlobPattern {
 public:
  [[nodiscard]] static Result<GlobPattern> compile(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind { kLiteral, kAny, kStar, kRecursive, kClass } kind = kLiteral;
    char32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // kClass: inclusive ranges
  };
  bool token_matches(const Token& t, char32_t c) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace veluna
