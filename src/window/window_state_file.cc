/*
 * Reads and writes the window-state file. parse_window_state_text runs a StrictReader over the
 * whole text and gives either every record or nothing. read_window_state_file adds the file read
 * and turns any failure into an empty map. The writer emits the fields in the order of the
 * reader's key table, so its output for well-formed UTF-8 labels reads back as the same records.
 * Each reader helper moves one shared offset only past what it accepted, and any helper returning
 * false ends the whole parse.
 */
#include "window/window_state_file.h"

#include <array>
#include <cstdio>

#include "base/utf8.h"
#include "platform/file_read.h"

namespace veluna {
namespace {

// A reader for exactly this file's grammar. General JSON parsers are too lenient
// here: they accept a byte-order mark and keep one of two repeated keys silently,
// and both must make the file unreadable.
class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : s_(text) {}

  // The top level must be a single object. A byte-order mark fails the first eat('{'), and
  // anything but whitespace after the closing brace fails the end check, so "{} x" gives nothing.
  std::optional<WindowStateRecords> read_file() {
    WindowStateRecords records;
    skip_ws();
    if (!eat('{')) return std::nullopt;
    skip_ws();
    // "{}" is the empty store. Otherwise each member is a string, a colon and a record, followed
    // by a comma or the closing brace, so a trailing comma fails when read_string meets the brace.
    if (!eat('}')) {
      for (;;) {
        skip_ws();
        std::string label;
        if (!read_string(label)) return std::nullopt;
        skip_ws();
        if (!eat(':')) return std::nullopt;
        skip_ws();
        SavedWindowState record;
        if (!read_record(record)) return std::nullopt;
        records[label] = record;  // a repeated label: the later record counts
        skip_ws();
        if (eat(',')) continue;
        if (eat('}')) break;
        return std::nullopt;
      }
    }
    skip_ws();
    if (pos_ != s_.size()) return std::nullopt;
    return records;
  }

 private:
  // The order of kKeys matches SavedWindowState and the writer. A key's index is also its bit in
  // read_record's seen mask, so the count, this table, read_field and the writer must change
  // together.
  static constexpr int kFieldCount = 10;
  static constexpr std::array<std::string_view, kFieldCount> kKeys = {
      "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"};
  // Nesting allowed inside skipped members; deeper input is refused rather than
  // followed down the stack.
  static constexpr int kMaxDepth = 128;

  bool at_end() const { return pos_ >= s_.size(); }
  // The '\0' returned at the end never matches a digit, quote or bracket, so truncated input fails
  // the caller's test.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }
  bool eat(char c) {
    if (at_end() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool eat_word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  void skip_ws() {
    while (!at_end()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Reads exactly four hex digits of either case, most significant first, so "00e9" gives 0xE9.
  // pos_ never passes the end, so the subtraction cannot wrap.
  bool read_hex4(std::uint32_t& v) {
    if (s_.size() - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // One well-formed UTF-8 sequence copied to `out`.
  bool copy_utf8_sequence(std::string& out) {
    const Utf8Step step = decode_utf8_at(s_, pos_);
    if (!step.valid) return false;
    out.append(s_.substr(pos_, step.length));
    pos_ += step.length;
    return true;
  }

  // Raw bytes below 0x20 are refused, and every other unescaped byte must belong to a sequence
  // that decode_utf8_at accepts. Escapes are decoded and appended as UTF-8.
  bool read_string(std::string& out) {
    if (!eat('"')) return false;
    for (;;) {
      if (at_end()) return false;
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (!copy_utf8_sequence(out)) return false;
        continue;
      }
      ++pos_;
      if (at_end()) return false;
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // unpaired low surrogate
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t lo;
            if (!eat('\\') || !eat('u') || !read_hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // An integer of the field's range: "-"?, then "0" or a non-zero digit and digits.
  // A fraction or exponent after it is not an integer.
  bool read_integer(std::int64_t lo, std::int64_t hi, std::int64_t& v) {
    // A leading zero is taken alone, so "007" fails the digit check after the first digit, and
    // "-0" reads as 0. The guard keeps mag below about 10^11, which fits in 64 bits. Any value
    // still outside [lo, hi] fails the range test: 4294967296 for width passes the guard and fails
    // there.
    bool neg = eat('-');
    if (!is_digit(peek())) return false;
    std::uint64_t mag = 0;
    if (peek() == '0') {
      ++pos_;
    } else {
      while (is_digit(peek())) {
        if (mag > 10'000'000'000ULL) return false;  // far beyond every field's range
        mag = mag * 10 + static_cast<std::uint64_t>(s_[pos_++] - '0');
      }
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E' || is_digit(peek())) return false;
    std::int64_t value = neg ? -static_cast<std::int64_t>(mag) : static_cast<std::int64_t>(mag);
    if (value < lo || value > hi) return false;
    v = value;
    return true;
  }

  bool read_bool(bool& b) {
    if (eat_word("true")) { b = true; return true; }
    if (eat_word("false")) { b = false; return true; }
    return false;
  }

  // index is the key's position in kKeys. Sizes are limited to 0..4294967295 and coordinates to
  // the int32 range, so the casts below never change a value.
  bool read_field(int index, SavedWindowState& r) {
    constexpr std::int64_t kU32Max = 4294967295LL;
    constexpr std::int64_t kI32Min = -2147483648LL;
    constexpr std::int64_t kI32Max = 2147483647LL;
    std::int64_t v = 0;
    switch (index) {
      case 0: if (!read_integer(0, kU32Max, v)) return false; r.width = static_cast<std::uint32_t>(v); return true;
      case 1: if (!read_integer(0, kU32Max, v)) return false; r.height = static_cast<std::uint32_t>(v); return true;
      case 2: if (!read_integer(kI32Min, kI32Max, v)) return false; r.x = static_cast<std::int32_t>(v); return true;
      case 3: if (!read_integer(kI32Min, kI32Max, v)) return false; r.y = static_cast<std::int32_t>(v); return true;
      case 4: if (!read_integer(kI32Min, kI32Max, v)) return false; r.prev_x = static_cast<std::int32_t>(v); return true;
      case 5: if (!read_integer(kI32Min, kI32Max, v)) return false; r.prev_y = static_cast<std::int32_t>(v); return true;
      case 6: return read_bool(r.maximized);
      case 7: return read_bool(r.visible);
      case 8: return read_bool(r.decorated);
      case 9: return read_bool(r.fullscreen);
      default: return false;
    }
  }

  bool read_record(SavedWindowState& r) {
    // The array form takes exactly ten values in kKeys order. An eleventh value fails at eat(']'),
    // and a closing bracket after nine fails at eat(',').
    if (eat('[')) {
      for (int i = 0; i < kFieldCount; ++i) {
        skip_ws();
        if (i > 0) {
          if (!eat(',')) return false;
          skip_ws();
        }
        if (!read_field(i, r)) return false;
      }
      skip_ws();
      return eat(']');
    }
    if (!eat('{')) return false;
    // seen gets bit i once kKeys[i] has been read. The record counts only when all ten bits are
    // set (1023), so a missing key fails, while an unknown key is checked and dropped.
    std::uint32_t seen = 0;
    skip_ws();
    if (!eat('}')) {
      for (;;) {
        skip_ws();
        std::string key;
        if (!read_string(key)) return false;
        skip_ws();
        if (!eat(':')) return false;
        skip_ws();
        int index = -1;
        for (int i = 0; i < kFieldCount; ++i) {
          if (kKeys[i] == key) index = i;
        }
        if (index < 0) {
          if (!skip_value(0)) return false;
        } else {
          if (seen & (1u << index)) return false;  // each key exactly once
          seen |= 1u << index;
          if (!read_field(index, r)) return false;
        }
        skip_ws();
        if (eat(',')) continue;
        if (eat('}')) break;
        return false;
      }
    }
    return seen == (1u << kFieldCount) - 1;
  }

  // Any JSON value, checked and dropped (members with names of no field).
  bool skip_value(int depth) {
    // depth counts the containers opened inside the skipped value. Past kMaxDepth the parse fails
    // instead of recursing further.
    if (depth > kMaxDepth) return false;
    char c = peek();
    if (c == '"') {
      std::string ignored;
      return read_string(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      skip_ws();
      if (eat(close)) return true;
      for (;;) {
        skip_ws();
        // Each object member needs a string name and a colon. An empty value or a trailing comma
        // leaves skip_value at a closing bracket, where skip_number fails.
        if (close == '}') {
          std::string ignored;
          if (!read_string(ignored)) return false;
          skip_ws();
          if (!eat(':')) return false;
          skip_ws();
        }
        if (!skip_value(depth + 1)) return false;
        skip_ws();
        if (eat(',')) continue;
        return eat(close);
      }
    }
    if (eat_word("true") || eat_word("false") || eat_word("null")) return true;
    return skip_number();
  }

  // Follows the JSON number grammar, so "-", "1." and "1e" fail. For "01" only the "0" is taken,
  // and the caller then fails at the '1'.
  bool skip_number() {
    eat('-');
    if (peek() == '0') {
      ++pos_;
    } else {
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++pos_;
    }
    if (eat('.')) {
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (!eat('+')) eat('-');
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++pos_;
    }
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

void write_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::optional<WindowStateRecords> parse_window_state_text(std::string_view text) {
  return StrictReader(text).read_file();
}

// Labels come out in the map's sorted order, each as an object holding all ten keys.
std::string write_window_state_text(const WindowStateRecords& records) {
  if (records.empty()) return "{}";
  std::string out = "{";
  bool first_window = true;
  for (const auto& [label, r] : records) {
    out += first_window ? "\n" : ",\n";
    first_window = false;
    out += "  ";
    write_json_string(out, label);
    out += ": {\n";
    auto field = [&out](std::string_view key, const std::string& value, bool last) {
      out += "    \"";
      out += key;
      out += "\": ";
      out += value;
      out += last ? "\n" : ",\n";
    };
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    field("width", std::to_string(r.width), false);
    field("height", std::to_string(r.height), false);
    field("x", std::to_string(r.x), false);
    field("y", std::to_string(r.y), false);
    field("prev_x", std::to_string(r.prev_x), false);
    field("prev_y", std::to_string(r.prev_y), false);
    field("maximized", b(r.maximized), false);
    field("visible", b(r.visible), false);
    field("decorated", b(r.decorated), false);
    field("fullscreen", b(r.fullscreen), true);
    out += "  }";
  }
  out += "\n}";
  return out;
}

// Reading and parsing failures both yield an empty map, so the caller cannot tell a missing file
// from a broken one.
WindowStateRecords read_window_state_file(const std::filesystem::path& path) {
  // A folder, FIFO or device in the file's place reads like an unreadable file.
  auto text = read_regular_file(path, SETTINGS_FILE_MAX_BYTES);
  if (!text) return {};
  auto parsed = parse_window_state_text(*text);
  return parsed ? std::move(*parsed) : WindowStateRecords{};
}

}  // namespace veluna
