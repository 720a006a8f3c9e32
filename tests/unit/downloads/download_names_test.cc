/*
 * Tests safe_download_name, which reduces a suggested name to one file name under Posix or Windows
 * rules, and free_download_path, which numbers a wanted path until a probe finds it free. The
 * tables give each suggestion with its expected result under both rule sets. A wide-string table
 * must agree with the Windows rules counted in UTF-16 units. free_download_path is driven by a
 * callback answering Free, Taken or Unknown, and the tests count its calls.
 */
#include "platform/download_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace veluna {
namespace {

namespace fs = std::filesystem;

// Under Posix only '/' and NUL become '_'. Windows also replaces '\', ':', <>"|?* and control
// characters, strips trailing dots and spaces, and puts '_' before reserved device names,
// including superscript-digit forms and conin$; console and com10 are not reserved. Empty, "." and
// ".." become download under both rules, and "..." does too under Windows once its dots are
// stripped.
TEST(SafeDownloadName, KeepsEveryNameInsideItsFolder) {
  struct Row {
    std::string suggested;
    std::string posix;
    std::string windows;
  };
  // For 300 a's plus ".pdf", the stem is cut to 236 bytes so the whole name fits 240. A 21-byte
  // extension is dropped instead, leaving 240 a's.
  const std::string long_stem(300, 'a');
  const std::string korean_stem = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "가";  // 3 bytes, 1 UTF-16 unit each
    return s;
  }();
  const std::vector<Row> rows = {
      {"report.pdf", "report.pdf", "report.pdf"},
      {"보고서 (2).pdf", "보고서 (2).pdf", "보고서 (2).pdf"},
      {"../../escaped.txt", ".._.._escaped.txt", ".._.._escaped.txt"},
      {"..\\..\\escaped.txt", "..\\..\\escaped.txt", ".._.._escaped.txt"},
      {"C:\\Windows\\evil.dll", "C:\\Windows\\evil.dll", "C__Windows_evil.dll"},
      {"a:stream", "a:stream", "a_stream"},
      {"a<b>c\"d|e?f*g", "a<b>c\"d|e?f*g", "a_b_c_d_e_f_g"},
      {std::string("a\x01\tb", 4), std::string("a\x01\tb", 4), "a__b"},
      {std::string("a\0b", 3), "a_b", "a_b"},
      {"", "download", "download"},
      {".", "download", "download"},
      {"..", "download", "download"},
      {"...", "...", "download"},
      {"report.txt. . ", "report.txt. . ", "report.txt"},
      {"CON", "CON", "_CON"},
      {"con.txt", "con.txt", "_con.txt"},
      {"Nul .tar.gz", "Nul .tar.gz", "_Nul .tar.gz"},
      {"lpt9", "lpt9", "_lpt9"},
      {"COM¹.txt", "COM¹.txt", "_COM¹.txt"},
      {"conin$", "conin$", "_conin$"},
      {"console.txt", "console.txt", "console.txt"},
      {"com10", "com10", "com10"},
      {long_stem + ".pdf", std::string(236, 'a') + ".pdf", std::string(236, 'a') + ".pdf"},
      {long_stem + "." + std::string(20, 'x'), std::string(240, 'a'), std::string(240, 'a')},
      // Format characters, invisible but changing how the name reads, become '_' under
      // both rules: bidi overrides and isolates, zero-width characters, the byte-order
      // mark, the soft hyphen, tag characters (four bytes).
      {"invoice\u202Efdp.exe", "invoice_fdp.exe", "invoice_fdp.exe"},
      {"\u202Bright\u202C \u2066x\u2069.txt", "_right_ _x_.txt", "_right_ _x_.txt"},
      {"a\u200Bb\u200Cc\u200Dd\u2060e.txt", "a_b_c_d_e.txt", "a_b_c_d_e.txt"},
      {"\uFEFFreport.pdf", "_report.pdf", "_report.pdf"},
      {"soft\u00ADhyphen.txt", "soft_hyphen.txt", "soft_hyphen.txt"},
      {"flag\U000E0067\U000E007F.png", "flag__.png", "flag__.png"},
      {"\u0600\u180E\uFFF9\U0001D173.txt", "____.txt", "____.txt"},
      // Not format characters: spaces of other kinds, a joiner's neighbours, Korean.
      {"a\u00A0b\u3000c\u2028.txt", "a\u00A0b\u3000c\u2028.txt", "a\u00A0b\u3000c\u2028.txt"},
      // A cut-off sequence is no character: its bytes stay.
      {"a\xE2\x80.txt", "a\xE2\x80.txt", "a\xE2\x80.txt"},
      // Cut on a character's boundary: 78 whole letters in 236 bytes.
      {korean_stem + korean_stem + korean_stem + ".pdf", korean_stem.substr(0, 78 * 3) + ".pdf",
       korean_stem.substr(0, 78 * 3) + ".pdf"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(safe_download_name(row.suggested, FileNameRules::Posix), row.posix) << row.suggested;
    EXPECT_EQ(safe_download_name(row.suggested, FileNameRules::Windows), row.windows)
        << row.suggested;
  }
}

TEST(SafeDownloadName, WideNamesFollowTheSameRules) {
  struct Row {
    std::wstring suggested;
    std::wstring expected;
  };
  // Wide names count UTF-16 units: 130 pairs make 260 units, cut to 236 units, or 118 pairs. With
  // a leading x, 235 units would end inside a pair, so the cut backs off to 234 units.
  const std::wstring pair = L"\U0001F4C4";  // a surrogate pair
  std::wstring pairs;
  for (int i = 0; i < 130; ++i) pairs += pair;
  const std::vector<Row> rows = {
      {L"..\\..\\escaped.txt", L".._.._escaped.txt"},
      {L"report.txt. ", L"report.txt"},
      {L"aux.log", L"_aux.log"},
      {L"com\u00b2", L"_com\u00b2"},
      {L"a/b:c", L"a_b_c"},
      {L"..", L"download"},
      {pairs + L".txt", pairs.substr(0, 236) + L".txt"},
      {L"x" + pairs + L".txt", L"x" + pairs.substr(0, 234) + L".txt"},  // not split
      {L"invoice\u202Efdp.exe", L"invoice_fdp.exe"},
      {L"\uFEFFa\u200Db\u00AD.txt", L"_a_b_.txt"},
      {L"tag\U000E0041.txt", L"tag_.txt"},  // a surrogate pair, one '_'
      {std::wstring(L"lone\xD800.txt"), std::wstring(L"lone\xD800.txt")},
  };
  for (const Row& row : rows)
    EXPECT_EQ(safe_download_name(row.suggested, FileNameRules::Windows), row.expected);
}

// The wanted path is probed first. Each taken name gets " (n)" before its last extension, as in
// archive.tar (1).gz, or at the end when there is none, including a dotfile. An Unknown answer
// ends the search with that candidate. looks counts the probes.
TEST(FreeDownloadPath, NumbersBesideTakenNames) {
  struct Row {
    std::set<std::string> taken;
    std::set<std::string> unknown;  // names whose look fails
    std::string wanted;
    std::optional<std::string> expected;
    int looks;
  };
  const std::vector<Row> rows = {
      {{}, {}, "dir/report.txt", "dir/report.txt", 1},
      {{"dir/report.txt"}, {}, "dir/report.txt", "dir/report (1).txt", 2},
      {{"dir/report.txt", "dir/report (1).txt"}, {}, "dir/report.txt", "dir/report (2).txt", 3},
      {{"dir/archive.tar.gz"}, {}, "dir/archive.tar.gz", "dir/archive.tar (1).gz", 2},
      {{"dir/README"}, {}, "dir/README", "dir/README (1)", 2},
      {{"dir/.profile"}, {}, "dir/.profile", "dir/.profile (1)", 2},
      // A folder that cannot be looked into: the first failed look ends the search.
      {{}, {"dir/report.txt"}, "dir/report.txt", "dir/report.txt", 1},
      {{"dir/report.txt"}, {"dir/report (1).txt"}, "dir/report.txt", "dir/report (1).txt", 2},
  };
  for (const Row& row : rows) {
    int looks = 0;
    auto got = free_download_path(fs::path(row.wanted), [&](const fs::path& p) {
      ++looks;
      if (row.unknown.count(p.generic_string())) return NameState::Unknown;
      return row.taken.count(p.generic_string()) ? NameState::Taken : NameState::Free;
    });
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.wanted;
    if (got) {
      EXPECT_EQ(got->generic_string(), *row.expected);
    }
    EXPECT_EQ(looks, row.looks) << row.wanted;
  }
  int looks = 0;
  // When every candidate is taken, the search gives up after 10000 probes and returns no path.
  EXPECT_FALSE(free_download_path("dir/x", [&](const fs::path&) {
    ++looks;
    return NameState::Taken;
  }));
  EXPECT_EQ(looks, 10000);
}

}  // namespace
}  // namespace veluna
