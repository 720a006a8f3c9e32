/*
 * Compiles URL-pattern constructor text into one wildcard matcher per URL component and tests
 * parsed Url values against them. The text is first tokenized leniently, then ConstructorParser, a
 * state machine over those tokens, cuts it into raw protocol, username, password, hostname, port,
 * pathname, search and hash strings, asking a callback whether the protocol can match a special
 * scheme once it is split off. Each string is given its defaults, tokenized strictly and compiled
 * into literal and '*' pieces, with literals canonicalised by component-specific encoders that
 * reuse the URL parser's code. UrlPattern::matches then requires every component of the Url to
 * match its pieces.
 */
#include "base/url_pattern.h"

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "base/utf8.h"

namespace veluna {
namespace {

// ---------------------------------------------------------------- tokens

enum class TokenType { kChar, kEscapedChar, kInvalidChar, kAsterisk, kOtherModifier, kEnd };

// One token per code point; an escaped token's value is the character after the '\' while its
// index is the offset of the '\' itself.
struct Token {
  TokenType type;
  std::size_t index;  // byte offset in the text
  std::string value;  // one character (UTF-8)
};

// Any byte from 0x80 up counts, so ':' followed by any non-ASCII code point is taken for a named
// group.
bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

Error syntax_error(std::string_view text, const std::string& what) {
  return Error{"URL pattern \"" + std::string(text) + "\": " + what};
}

// Splits pattern text into tokens. Named groups, regular-expression groups and braces lie
// outside the supported subset and fail here. In lenient mode (the whole constructor
// string) a ':' without a name, or a trailing '\', is an ordinary character; in strict
// mode (one component) it is an error, as are modifiers.
Result<std::vector<Token>> tokenize(std::string_view text, bool lenient) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < text.size();) {
    // The token holds the whole code point, but `c` is only its first byte, so multi-byte
    // characters always fall through to kChar.
    const std::size_t len = decode_utf8_at(text, i).length;
    const std::string cp(text.substr(i, len));
    const char c = text[i];
    if (c == '*') {
      tokens.push_back({TokenType::kAsterisk, i, cp});
    } else if (c == '+' || c == '?') {
      if (!lenient) return syntax_error(text, "modifiers are not supported");
      tokens.push_back({TokenType::kOtherModifier, i, cp});
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        if (!lenient) return syntax_error(text, "trailing escape character");
        tokens.push_back({TokenType::kInvalidChar, i, cp});
      } else {
        const std::size_t n = decode_utf8_at(text, i + 1).length;
        // The escaped token spans both the '\' and the following code point, and `i` skips both,
        // so an escaped '*', '{' or ':' is never read as syntax.
        tokens.push_back({TokenType::kEscapedChar, i, std::string(text.substr(i + 1, n))});
        i += 1 + n;
        continue;
      }
    } else if (c == '{' || c == '}') {
      return syntax_error(text, "groups are not supported");
    } else if (c == '(') {
      return syntax_error(text, "regular expressions are not supported");
    } else if (c == ':') {
      // A name after ':' is an error even in lenient mode, since it would be a named group.
      if (i + 1 < text.size() && is_name_start(static_cast<unsigned char>(text[i + 1])))
        return syntax_error(text, "named groups are not supported");
      if (!lenient) return syntax_error(text, "':' must be escaped");
      tokens.push_back({TokenType::kInvalidChar, i, cp});
    } else {
      tokens.push_back({TokenType::kChar, i, cp});
    }
    i += len;
  }
  // The kEnd sentinel sits at text.size(), so component_string can slice up to the end of the
  // text.
  tokens.push_back({TokenType::kEnd, text.size(), ""});
  return tokens;
}

// ---------------------------------------------------------------- constructor string

enum State {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone
};

struct Init {
  // Indexes kInit and kAuthority are never written by change_state; the loop in compile still
  // defaults them to "*".
  std::array<std::optional<std::string>, 10> field;  // indexed by State (protocol..hash)
};

class ConstructorParser {
 public:
  ConstructorParser(std::string_view text, std::vector<Token> tokens,
                    std::function<Result<bool>(const std::string&)> protocol_is_special)
      : text_(text),
        tokens_(std::move(tokens)),
        protocol_is_special_(std::move(protocol_is_special)) {}

  Result<Init> parse();

 private:
  // Asterisks and modifiers never count, and an index past the end gives false, so look-ahead such
  // as index_ + 2 needs no bounds check.
  bool is_non_special_char(std::size_t i, char value) const {
    if (i >= tokens_.size()) return false;
    const Token& t = tokens_[i];
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == TokenType::kChar || t.type == TokenType::kEscapedChar ||
           t.type == TokenType::kInvalidChar;
  }
  // In lenient mode a '?' is a kOtherModifier token; it still starts the query unless the token
  // before it is a wildcard.
  bool is_search_prefix() const {
    if (is_non_special_char(index_, '?')) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    // A '?' after a wildcard modifies it rather than starting the query.
    return tokens_[index_ - 1].type != TokenType::kAsterisk;
  }
  // Returns the raw text, backslashes included, from the component's first token up to but not
  // including the current token.
  std::string component_string() const {
    const std::size_t start = tokens_[component_start_].index;
    const std::size_t end = tokens_[index_].index;
    return std::string(text_.substr(start, end - start));
  }
  // Zeroing increment_ makes the main loop re-read from component_start_ in whatever state the
  // caller sets next.
  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  // Saves the finished component, then fills components that the jump skips over: going from the
  // protocol or userinfo straight to port..hash gives an empty hostname, reaching search or hash
  // without a path gives "/" for special protocols and "" otherwise, and reaching hash without a
  // query gives "". The State order is what these range tests rely on.
  void change_state(State next, std::size_t skip) {
    if (state_ != kInit && state_ != kAuthority && state_ != kDone)
      result_.field[state_] = component_string();
    if (state_ != kInit && next != kDone) {
      if (state_ >= kProtocol && state_ <= kPassword && next >= kPort && next <= kHash &&
          !result_.field[kHostname])
        result_.field[kHostname] = "";
      if (state_ >= kProtocol && state_ <= kPort && (next == kSearch || next == kHash) &&
          !result_.field[kPathname])
        result_.field[kPathname] = protocol_special_ ? "/" : "";
      if (state_ >= kProtocol && state_ <= kPathname && next == kHash && !result_.field[kSearch])
        result_.field[kSearch] = "";
    }
    state_ = next;
    // `skip` steps over the delimiter tokens so they stay out of the next component; increment_ 0
    // stops the loop advancing again.
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  std::string_view text_;
  std::vector<Token> tokens_;
  std::function<Result<bool>(const std::string&)> protocol_is_special_;
  Init result_;
  State state_ = kInit;
  std::size_t index_ = 0, component_start_ = 0, increment_ = 1;
  // Counts brackets so a ':' inside "[...]" is not taken as the port separator.
  int ipv6_depth_ = 0;
  bool protocol_special_ = false;
};

Result<Init> ConstructorParser::parse() {
  while (index_ < tokens_.size()) {
    increment_ = 1;
    // kEnd is where a state still scanning ahead learns that its delimiter never came.
    if (tokens_[index_].type == TokenType::kEnd) {
      // No ':' anywhere, so there is no protocol: the whole text is reparsed as path, query or
      // hash, and compile later rejects it for lacking a scheme. Trace "foo": rewind to 0,
      // kPathname, kEnd again, then kDone saves pathname "foo".
      if (state_ == kInit) {
        rewind();
        if (is_non_special_char(index_, '#'))
          change_state(kHash, 1);
        else if (is_search_prefix())
          change_state(kSearch, 1);
        else
          change_state(kPathname, 0);
        index_ += increment_;
        continue;
      }
      if (state_ == kAuthority) {
        rewind();
        state_ = kHostname;
        index_ += increment_;
        continue;
      }
      // Any other state saves its last component through the move to kDone.
      change_state(kDone, 0);
      break;
    }
    switch (state_) {
      case kInit:
        // The first ':' shows the text so far is the protocol; rewinding to 0 lets kProtocol read
        // it again and stop at this same ':'.
        if (is_non_special_char(index_, ':')) {
          rewind();
          state_ = kProtocol;
        }
        break;
      case kProtocol:
        if (is_non_special_char(index_, ':')) {
          // The callback gets the raw protocol text; its error ends parsing.
          auto special = protocol_is_special_(component_string());
          if (!special) return special.error();
          protocol_special_ = *special;
          State next = kPathname;
          std::size_t skip = 1;
          // "://" moves to the authority skipping all three tokens; a special protocol without
          // "//" (as "https:a.com") also reads an authority, skipping only ':'; other protocols go
          // to the path, as "mailto:x" giving pathname "x".
          if (is_non_special_char(index_ + 1, '/') && is_non_special_char(index_ + 2, '/')) {
            next = kAuthority;
            skip = 3;
          } else if (protocol_special_) {
            next = kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case kAuthority:
        // kAuthority only looks ahead: an '@' means userinfo comes first, while '/', '?' or '#'
        // first means there is none; either way the authority is reread from its start.
        if (is_non_special_char(index_, '@')) {
          rewind();
          state_ = kUsername;
        } else if (is_non_special_char(index_, '/') || is_search_prefix() ||
                   is_non_special_char(index_, '#')) {
          rewind();
          state_ = kHostname;
        }
        break;
      case kUsername:
        if (is_non_special_char(index_, ':'))
          change_state(kPassword, 1);
        else if (is_non_special_char(index_, '@'))
          change_state(kHostname, 1);
        break;
      case kPassword:
        if (is_non_special_char(index_, '@')) change_state(kHostname, 1);
        break;
      case kHostname:
        if (is_non_special_char(index_, '['))
          ++ipv6_depth_;
        else if (is_non_special_char(index_, ']'))
          --ipv6_depth_;
        else if (is_non_special_char(index_, ':') && ipv6_depth_ == 0)
          change_state(kPort, 1);
        else if (is_non_special_char(index_, '/'))
          change_state(kPathname, 0);
        else if (is_search_prefix())
          change_state(kSearch, 1);
        else if (is_non_special_char(index_, '#'))
          change_state(kHash, 1);
        break;
      case kPort:
        if (is_non_special_char(index_, '/'))
          change_state(kPathname, 0);
        else if (is_search_prefix())
          change_state(kSearch, 1);
        else if (is_non_special_char(index_, '#'))
          change_state(kHash, 1);
        break;
      case kPathname:
        if (is_search_prefix())
          change_state(kSearch, 1);
        else if (is_non_special_char(index_, '#'))
          change_state(kHash, 1);
        break;
      case kSearch:
        if (is_non_special_char(index_, '#')) change_state(kHash, 1);
        break;
      case kHash:
      case kDone:
        break;
    }
    index_ += increment_;
  }
  if (result_.field[kHostname] && !result_.field[kPort]) result_.field[kPort] = "";
  return result_;
}

// ---------------------------------------------------------------- components

using Encoder = std::function<Result<std::string>(const std::string&)>;

// Characters that would read as pattern syntax get a '\' in the printed pattern.
std::string escape_pattern(const std::string& s) {
  // Keeps literal characters from reading as syntax when the compiled pieces are printed back into
  // a component pattern.
  std::string out;
  for (char c : s) {
    if (c == '+' || c == '*' || c == '?' || c == ':' || c == '{' || c == '}' || c == '(' ||
        c == ')' || c == '\\')
      out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// True when the compiled protocol matches any special scheme, so "*" and "http*" both count.
bool UrlPattern::Component::can_match_special_scheme() const {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (matches(scheme)) return true;
  return false;
}

bool UrlPattern::Component::matches(std::string_view value) const {
  // Literals between wildcards: the first anchors at the start, the last at the end, and
  // those between are found leftmost-first (which is exact for '*' alone).
  std::size_t first_wild = pieces.size();
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i].wildcard) {
      first_wild = i;
      break;
    }
  std::string head, tail;
  for (std::size_t i = 0; i < first_wild; ++i) head += pieces[i].literal;
  // Without wildcards the value must equal the literals exactly.
  if (first_wild == pieces.size()) return value == head;
  std::size_t last_wild = first_wild;
  for (std::size_t i = first_wild; i < pieces.size(); ++i)
    if (pieces[i].wildcard) last_wild = i;
  for (std::size_t i = last_wild + 1; i < pieces.size(); ++i) tail += pieces[i].literal;
  // Checking the length first keeps head and tail from overlapping in a short value.
  if (value.size() < head.size() + tail.size()) return false;
  if (value.substr(0, head.size()) != head) return false;
  if (value.substr(value.size() - tail.size()) != tail) return false;
  std::string_view middle = value.substr(head.size(), value.size() - head.size() - tail.size());
  std::string run;
  // Each literal run between two wildcards is searched for once the wildcard after it is reached.
  // Trace pieces "a",*,"b",*,"c" against "axbyc": head "a", tail "c", middle "xby", run "b" found
  // at 1, leaving "y".
  for (std::size_t i = first_wild + 1; i <= last_wild; ++i) {
    if (!pieces[i].wildcard) {
      run += pieces[i].literal;
      continue;
    }
    // Adjacent wildcards leave an empty run, which needs no search.
    if (run.empty()) continue;
    const std::size_t at = middle.find(run);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + run.size());
    run.clear();
  }
  return true;
}

namespace {

// Compiles one component: literal text (canonicalised by `encode`) and wildcards. A
// character right before a '*' that equals `prefix` stays as written, as the standard's
// parser keeps it apart from the literal text.
template <class Component>
Status compile_component(std::string_view text, const Encoder& encode, char prefix,
                         Component& out) {
  // Strict tokenizing makes modifiers and any unescaped ':' errors within a single component.
  auto tokens = tokenize(text, false);
  if (!tokens) return tokens.error();
  std::string pending;
  // Literal text is encoded one whole run at a time, so encoders see runs such as a full path; a
  // run that encodes to nothing adds no piece.
  auto flush = [&]() -> Status {
    if (pending.empty()) return Status{};
    auto encoded = encode(pending);
    if (!encoded) return encoded.error();
    pending.clear();
    if (!encoded->empty()) out.pieces.push_back({false, std::move(encoded.value())});
    return Status{};
  };
  const auto& t = *tokens;
  for (std::size_t i = 0; t[i].type != TokenType::kEnd; ++i) {
    if (t[i].type == TokenType::kChar && t[i + 1].type == TokenType::kAsterisk) {
      const bool kept = prefix != 0 && t[i].value.size() == 1 && t[i].value[0] == prefix;
      if (!kept) pending += t[i].value;
      if (auto s = flush(); !s) return s;
      if (kept) out.pieces.push_back({false, t[i].value});
      out.pieces.push_back({true, {}});
      // Skips the asterisk this branch has already consumed.
      ++i;
    } else if (t[i].type == TokenType::kAsterisk) {
      if (auto s = flush(); !s) return s;
      out.pieces.push_back({true, {}});
    } else {  // kChar or kEscapedChar: strict tokens hold nothing else
      pending += t[i].value;
    }
  }
  if (auto s = flush(); !s) return s;
  // The printed pattern is rebuilt from the pieces; compile compares it with the default port.
  for (const auto& p : out.pieces) out.pattern += p.wildcard ? "*" : escape_pattern(p.literal);
  return Status{};
}

Error invalid_component(std::string_view what, const std::string& s) {
  return Error{"invalid " + std::string(what) + " \"" + s + "\" in URL pattern"};
}

// The text in lower case when every character is `allowed`.
template <class Allowed>
Result<std::string> lower_case_of_allowed(const std::string& s, std::string_view what,
                                          Allowed allowed) {
  // The +32 lower-cases ASCII letters only; every other allowed byte passes as is.
  std::string out;
  for (char c : s) {
    if (!allowed(c)) return invalid_component(what, s);
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out;
}

Result<std::string> encode_protocol(const std::string& s) {
  return lower_case_of_allowed(s, "protocol", [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
}

Result<std::string> encode_hostname(const std::string& s) {
  // Characters that cannot stand in a host are rejected here, before parse_url_host reads the text
  // as a domain or IP address of a special scheme.
  for (char c : s)
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '%' || c == '/' ||
        c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == ']' ||
        c == '^' || c == '\\' || c == '|')
      return invalid_component("hostname", s);
  // The parser's error text is appended so the message names both the pattern and the cause.
  auto host = parse_url_host(s, false);
  if (!host) return Error{"invalid hostname \"" + s + "\" in URL pattern: " + host.error().text};
  return host;
}

Result<std::string> encode_ipv6_hostname(const std::string& s) {
  // Only the character set is checked and the text lower-cased; the text is not parsed as an IPv6
  // address.
  return lower_case_of_allowed(s, "IPv6 hostname", [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '[' ||
           c == ']' || c == ':';
  });
}

// A port in the form the parser gives it: decimal without leading zeros.
Result<std::string> encode_port(const std::string& s) {
  // An empty port stays empty, matching only URLs without an explicit port.
  if (s.empty()) return s;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return invalid_component("port", s);
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checking after every digit bounds `v`, so it cannot overflow, and "0080" comes out as "80".
    if (v > 65535) return invalid_component("port", s);
  }
  return std::to_string(v);
}

Result<std::string> encode_special_pathname(const std::string& s) {
  if (!s.empty() && s[0] == '/') return canonicalize_special_pathname(s);
  // A relative part that dot segments resolve away (as "a/..") leaves only "/".
  const std::string path = canonicalize_special_pathname("/-" + s);
  return path.size() > 2 ? path.substr(2) : std::string();
}

Result<std::string> encode_opaque_pathname(const std::string& s) {
  // '?' or '#' would end an opaque path; as literal text they could never match.
  if (s.find_first_of("?#") != std::string::npos) return invalid_component("pathname", s);
  // Only C0 controls and bytes above '~' are encoded, as in an opaque path.
  return percent_encode(s, PercentEncodeSet::kC0Control);
}

Encoder percent_encoder(PercentEncodeSet set) {
  return [set](const std::string& s) -> Result<std::string> { return percent_encode(s, set); };
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  UrlPattern p;
  p.text_ = std::string(text);
  // Lenient tokens let the constructor string hold unescaped ':', '?' and a trailing '\' as
  // delimiters or plain text.
  auto tokens = tokenize(text, true);
  if (!tokens) return tokens.error();

  // The protocol is compiled as soon as it is split off: whether it can match a special
  // scheme decides how the rest of the text splits.
  auto protocol_is_special = [](const std::string& s) -> Result<bool> {
    // The raw protocol is compiled once here only for the callback's answer; the result is
    // discarded.
    Component c;
    if (auto st = compile_component(s, encode_protocol, 0, c); !st) return st.error();
    return c.can_match_special_scheme();
  };
  auto init = ConstructorParser(text, std::move(tokens.value()), protocol_is_special).parse();
  if (!init) return init.error();
  auto& f = init->field;
  if (!f[kProtocol]) return syntax_error(text, "no scheme (relative patterns need a base URL)");
  // Components the text never gives match anything.
  for (auto& v : f)
    if (!v) v = "*";
  // One leading '?' of the query and '#' of the fragment is the delimiter, taken off the
  // component text as a whole; the same character later in the text is literal.
  for (auto [state, lead] : {std::pair{kSearch, '?'}, std::pair{kHash, '#'}})
    if (!f[state]->empty() && (*f[state])[0] == lead) f[state]->erase(0, 1);
  // The shell's pre-processing: an empty or "/" path, an empty query or fragment, is "*".
  if (*f[kPathname] == "" || *f[kPathname] == "/") f[kPathname] = "*";
  if (*f[kSearch] == "") f[kSearch] = "*";
  if (*f[kHash] == "") f[kHash] = "*";
  const std::string& protocol = *f[kProtocol];
  // The scheme as an address carries it: lower case, as the protocol component compiles.
  std::string scheme = protocol;
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (is_special_scheme(scheme)) {
    const auto def = default_port(scheme);
    if (def && *f[kPort] == std::to_string(*def)) f[kPort] = "";
  }

  // Keeps only the error text of a failed Status.
  auto fail = [&](const Status& s) { return Error{s.error().text}; };
  if (auto s = compile_component(protocol, encode_protocol, 0, p.protocol_); !s) return fail(s);
  if (auto s = compile_component(*f[kUsername], percent_encoder(PercentEncodeSet::kUserinfo), 0,
                                 p.username_);
      !s)
    return fail(s);
  if (auto s = compile_component(*f[kPassword], percent_encoder(PercentEncodeSet::kUserinfo), 0,
                                 p.password_);
      !s)
    return fail(s);
  const std::string& host = *f[kHostname];
  // The raw host text keeps backslashes, so an escaped "\[" also counts as an IPv6 host.
  const bool ipv6 =
      (!host.empty() && host[0] == '[') || (host.size() >= 2 && host[0] == '\\' && host[1] == '[');
  if (auto s = compile_component(
          host, ipv6 ? Encoder(encode_ipv6_hostname) : Encoder(encode_hostname), 0, p.hostname_);
      !s)
    return fail(s);
  if (auto s = compile_component(*f[kPort], encode_port, 0, p.port_); !s) return fail(s);
  // The default port in another spelling (leading zeros) compiles to a port that no address
  // of the scheme carries, as the parser drops the default port: it would match nothing.
  if (const auto def = default_port(scheme);
      def && is_special_scheme(scheme) && p.port_.pattern == std::to_string(*def))
    return syntax_error(text, "the default port written as \"" + *f[kPort] + "\"");
  // Uses the compiled protocol, so a protocol of "*" gets special path handling with the '/'
  // prefix.
  const bool special = p.protocol_.can_match_special_scheme();
  if (auto s = compile_component(
          *f[kPathname],
          special ? Encoder(encode_special_pathname) : Encoder(encode_opaque_pathname),
          special ? '/' : 0, p.pathname_);
      !s)
    return fail(s);
  if (auto s = compile_component(*f[kSearch], percent_encoder(PercentEncodeSet::kSpecialQuery), 0,
                                 p.search_);
      !s)
    return fail(s);
  if (auto s =
          compile_component(*f[kHash], percent_encoder(PercentEncodeSet::kFragment), 0, p.hash_);
      !s)
    return fail(s);
  return p;
}

// An absent host, port, query or fragment is compared as "", and the port as its decimal text, so
// an empty component pattern matches only absent or empty values.
bool UrlPattern::matches(const Url& url) const {
  return protocol_.matches(url.scheme) && username_.matches(url.username) &&
         password_.matches(url.password) && hostname_.matches(url.host.value_or("")) &&
         port_.matches(url.port ? std::to_string(*url.port) : "") && pathname_.matches(url.path) &&
         search_.matches(url.query.value_or("")) && hash_.matches(url.fragment.value_or(""));
}

}  // namespace veluna
