// Glob patterns for window and web-view labels: '?', '*', '**', '[...]', '[!...]',
// case-sensitive. Our own because the Windows build has no fnmatch.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace veluna {

class GlobPattern {
 public:
  [[nodiscard]] static Result<GlobPattern> compile(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace veluna
