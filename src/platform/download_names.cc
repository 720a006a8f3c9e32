#include "platform/download_names.h"

#include <array>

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
  std::basic_string<C> name(suggested);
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
                                           const std::function<bool(const fs::path&)>& taken) {
  if (!taken(wanted)) return wanted;
  const fs::path folder = wanted.parent_path(), stem = wanted.stem(), ext = wanted.extension();
  for (int n = 1; n < 10000; ++n) {
    fs::path candidate = folder / stem;
    candidate += " (" + std::to_string(n) + ")";
    candidate += ext;
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace veluna
