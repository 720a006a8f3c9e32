/*
 * Glob compilation and matching over code points. compile turns the pattern into a token list:
 * literal, '?', '*', '**' or a bracket class of inclusive ranges. It fails on an unclosed '[' or a
 * reversed range. matches runs one reachability pass over the label for each token, asking
 * token_matches whether that token accepts a single character. The pattern text is kept for
 * text().
 */
#include "base/glob.h"

#include "base/utf8.h"

namespace veluna {
namespace {

// Characters, not bytes: '?' takes one whole UTF-8 sequence. A stray byte stands for itself
// (mapped past the Unicode range so that it never equals a real character).
std::u32string to_chars(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = decode_utf8_at(s, i);
    if (step.valid) {
      out.push_back(step.code_point);
      i += step.length;
    } else {
      // Example: the lone byte 0xFF becomes 0x1100FF, so it can only equal the same stray byte in
      // a pattern.
      out.push_back(0x110000 + static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view utf8) {
  GlobPattern g;
  g.text_ = std::string(utf8);
  const std::u32string text = to_chars(utf8);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = text[i];
    Token t;
    t.kind = Token::kLiteral;
    if (c == '?') {
      t.kind = Token::kAny;
      ++i;
    } else if (c == '*') {
      // Stars pair greedily, so "***" gives '**' followed by '*'.
      if (i + 1 < text.size() && text[i + 1] == '*') {
        t.kind = Token::kRecursive;
        i += 2;
      } else {
        t.kind = Token::kStar;
        ++i;
      }
    } else if (c == '[') {
      t.kind = Token::kClass;
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '!') {
        t.negated = true;
        ++j;
      }
      // first marks the one place where ']' is a member rather than the end, so "[]a]" holds ']'
      // and 'a'.
      const std::size_t first = j;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == ']' && j != first) {
          closed = true;
          ++j;
          break;
        }
        const char32_t lo = text[j];
        // A '-' that is followed by ']', or that starts the class, is taken literally, so "[a-]"
        // holds 'a' and '-'.
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          const char32_t hi = text[j + 2];
          if (hi < lo) return Error{"invalid range in glob pattern \"" + g.text_ + "\""};
          t.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          t.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (!closed) return Error{"unclosed '[' in glob pattern \"" + g.text_ + "\""};
      i = j;
    } else {
      t.literal = c;
      ++i;
    }
    g.tokens_.push_back(std::move(t));
  }
  return g;
}

bool GlobPattern::token_matches(const Token& t, char32_t c) const {
  switch (t.kind) {
    case Token::kLiteral:
      return t.literal == c;
    case Token::kAny:
    case Token::kStar:
      return c != '/';
    case Token::kRecursive:
      return true;
    case Token::kClass: {
      // Negated classes also refuse '/', so "[!a]" does not match it.
      if (c == '/') return false;
      bool in = false;
      for (const auto& [lo, hi] : t.ranges)
        if (c >= lo && c <= hi) in = true;
      return in != t.negated;
    }
  }
  return false;
}

bool GlobPattern::matches(std::string_view utf8) const {
  const std::u32string label = to_chars(utf8);
  // reach[i]: the first tokens consumed so far can match label[0, i). One pass per token keeps
  // the work at tokens × length, whatever the stars.
  const std::size_t n = label.size();
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (const Token& t : tokens_) {
    std::fill(next.begin(), next.end(), 0);
    // For '*' and '**', every reachable index starts a run that spreads right while characters
    // match. Example: for label "a/b", "*" reaches indexes 0 and 1 but stops at '/', so index 3 is
    // never reached; "**" reaches it.
    if (t.kind == Token::kStar || t.kind == Token::kRecursive) {
      bool run = false;
      for (std::size_t i = 0; i <= n; ++i) {
        if (reach[i]) run = true;
        next[i] = run;
        if (i < n && !token_matches(t, label[i])) run = false;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i)
        if (reach[i] && token_matches(t, label[i])) next[i + 1] = 1;
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

}  // namespace veluna
