#include "platform/download_names.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace veluna {

namespace {

namespace fs = std::filesystem;

// An extension longer than this is not kept when a name is cut.
constexpr std::size_t kMaxKeptExtension = 16;

template <class C>
bool refused(C c, FileNameRules rules) {
  if (c == C('/') || c == C('\0')) return true;
  if (rules == FileNameRules::Posix) return false;
  if (c >= C(0) && c < C(0x20)) return true;
  switch (c) {
    case C('\\'):
    case C(':'):
    case C('<'):
    case C('>'):
    case C('"'):
    case C('|'):
    case C('?'):
    case C('*'):
      return true;
    default:
      return false;
  }
}

// Unicode's format characters (general category Cf, Unicode 15): invisible, yet they
// change how a name shows. A right-to-left override makes "invoice<RLO>fdp.exe" read
// as a PDF; zero-width characters, the byte-order mark and the soft hyphen hide
// differences between names.
struct CodePointRange {
  char32_t first, last;
};
constexpr CodePointRange kFormatCharacters[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}};

bool is_format_character(char32_t c) {
  const auto* end = std::end(kFormatCharacters);
  const auto* it = std::lower_bound(std::begin(kFormatCharacters), end, c,
                                    [](const CodePointRange& r, char32_t v) { return r.last < v; });
  return it != end && it->first <= c;
}

// Each format character becomes one '_', as a control character does; bytes that are
// not UTF-8 stay as they are.
std::string replace_format_characters(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const Utf8Step step = decode_utf8_at(name, i);
    if (step.valid && is_format_character(step.code_point)) {
      out += '_';
    } else {
      out.append(name.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}
std::wstring replace_format_characters(std::wstring_view name) {
  std::wstring out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    // UTF-16 on Windows; whole code points where wchar_t has 32 bits.
    char32_t c = static_cast<char32_t>(name[i]);
    std::size_t length = 1;
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size()) {
      const char32_t low = static_cast<char16_t>(name[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        length = 2;
      }
    }
    if (is_format_character(c)) {
      out += L'_';
    } else {
      out.append(name.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Whether a cut before s[at] splits a character (a UTF-8 sequence or a surrogate pair).
bool splits_character(const std::string& s, std::size_t at) {
  return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
}
bool splits_character(const std::wstring& s, std::size_t at) {
  return at > 0 && s[at - 1] >= 0xD800 && s[at - 1] <= 0xDBFF;
}

template <class C>
void cut_to_length(std::basic_string<C>& name) {
  if (name.size() <= kMaxDownloadNameUnits) return;
  std::basic_string<C> ext;
  const auto dot = name.rfind(C('.'));
  if (dot != std::basic_string<C>::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension)
    ext = name.substr(dot);
  std::size_t keep = kMaxDownloadNameUnits - ext.size();
  while (keep > 0 && splits_character(name, keep)) --keep;
  name = name.substr(0, keep) + ext;
}

// Device names, in lower case: with or without an extension they open a device.
constexpr std::array<std::string_view, 30> kDevicesUtf8 = {
    "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "com1", "com2", "com3", "com4",
    "com5", "com6", "com7", "com8", "com9",   "lpt1",    "lpt2", "lpt3", "lpt4", "lpt5",
    "lpt6", "lpt7", "lpt8", "lpt9", "com¹",   "com²",    "com³", "lpt¹", "lpt²", "lpt³"};
constexpr std::array<std::wstring_view, 30> kDevicesWide = {
    L"con",       L"prn",       L"aux",       L"nul",       L"conin$",    L"conout$",
    L"com1",      L"com2",      L"com3",      L"com4",      L"com5",      L"com6",
    L"com7",      L"com8",      L"com9",      L"lpt1",      L"lpt2",      L"lpt3",
    L"lpt4",      L"lpt5",      L"lpt6",      L"lpt7",      L"lpt8",      L"lpt9",
    L"com\u00b9", L"com\u00b2", L"com\u00b3", L"lpt\u00b9", L"lpt\u00b2", L"lpt\u00b3"};
const auto& devices(char) { return kDevicesUtf8; }
const auto& devices(wchar_t) { return kDevicesWide; }

template <class C>
bool is_device_name(const std::basic_string<C>& name) {
  // The part before the first dot, without the spaces the system ignores after it.
  std::basic_string<C> base = name.substr(0, name.find(C('.')));
  while (!base.empty() && base.back() == C(' ')) base.pop_back();
  for (C& c : base)
    if (c >= C('A') && c <= C('Z')) c = static_cast<C>(c - C('A') + C('a'));
  for (const auto& device : devices(C{}))
    if (base == device) return true;
  return false;
}

template <class C>
std::basic_string<C> safe_name(std::basic_string_view<C> suggested, FileNameRules rules) {
  std::basic_string<C> name = replace_format_characters(suggested);
  for (C& c : name)
    if (refused(c, rules)) c = C('_');
  cut_to_length(name);
  if (rules == FileNameRules::Windows) {
    // The system drops them, so "a.txt." would be "a.txt" and ".." nothing.
    while (!name.empty() && (name.back() == C('.') || name.back() == C(' '))) name.pop_back();
    if (!name.empty() && is_device_name(name)) name.insert(name.begin(), C('_'));
  }
  const std::basic_string<C> dot(1, C('.')), dots(2, C('.'));
  if (name.empty() || name == dot || name == dots) {
    const char* fallback = "download";
    name.assign(fallback, fallback + 8);
  }
  return name;
}

}  // namespace

std::string safe_download_name(std::string_view suggested, FileNameRules rules) {
  return safe_name(suggested, rules);
}

std::wstring safe_download_name(std::wstring_view suggested, FileNameRules rules) {
  return safe_name(suggested, rules);
}

std::optional<fs::path> free_download_path(const fs::path& wanted,
                                           const std::function<NameState(const fs::path&)>& probe) {
  if (probe(wanted) != NameState::Taken) return wanted;
  const fs::path folder = wanted.parent_path(), stem = wanted.stem(), ext = wanted.extension();
  for (int n = 1; n < 10000; ++n) {
    fs::path candidate = folder / stem;
    candidate += " (" + std::to_string(n) + ")";
    candidate += ext;
    if (probe(candidate) != NameState::Taken) return candidate;
  }
  return std::nullopt;
}

}  // namespace veluna
