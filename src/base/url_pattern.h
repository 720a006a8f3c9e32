// URL patterns in the constructor-string form, for the subset the access table uses:
// literal components and "*" wildcards. Anything else is a compile error, never a
// silent wrong match.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url.h"

namespace veluna {

class UrlPattern {
 public:
  // Compiles the pattern text alone (no base URL, no options). An absent, empty or "/"
  // path, and an absent or empty query or fragment, become "*".
  [[nodiscard]] static Result<UrlPattern> compile(std::string_view text);

  // Every component matches, letter case significant.
  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }

  // The compiled components as pattern text ("*" for a wildcard, '\' before a literal
  // special character), for reading the table.
  const std::string& protocol() const { return protocol_.pattern; }
  const std::string& username() const { return username_.pattern; }
  const std::string& password() const { return password_.pattern; }
  const std::string& hostname() const { return hostname_.pattern; }
  const std::string& port() const { return port_.pattern; }
  const std::string& pathname() const { return pathname_.pattern; }
  const std::string& search() const { return search_.pattern; }
  const std::string& hash() const { return hash_.pattern; }

 private:
  // A component: literals and wildcards in order.
  struct Component {
    struct Piece {
      bool wildcard = false;
      std::string literal;
    };
    std::vector<Piece> pieces;
    std::string pattern;
    bool matches(std::string_view value) const;
    // Whether some special scheme (http, https, ws, wss, ftp, file) matches: that decides
    // how the rest of the text splits and how the path is read.
    bool can_match_special_scheme() const;
  };

  std::string text_;
  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace veluna
