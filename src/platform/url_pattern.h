// URL patterns in the constructor-string form, for the subset the access table uses:
// literal components and "*" wildcards. Anything else is a compile error, never a
// silent wrong match.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/url.h"

namespace veluna {

class UrlPattern {
 public:
  // Compiles the pattern text alone (no base URL, no options). An absent, empty or "/"
  // path, and an absent or empty query or fragment, become "*".
  [[nodiscard]] static Result<UrlPattern> compile(std::string_view text);

  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  // Per-component pattern text, after pre-processing; "*" matches anything.
  std::string protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
  friend struct UrlPatternAccess;
};

}  // namespace veluna
