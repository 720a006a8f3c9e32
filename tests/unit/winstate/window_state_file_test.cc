/*
 * Checks the window-state text format and its file helpers. parse_window_state_text must accept a
 * whole object of labelled records or reject it all. write_window_state_text must give a fixed
 * indented layout that parses back to equal records. The file helpers must read a missing or
 * broken file as an empty store and replace a file leaving nothing else in the folder. Most read
 * cases are built from one good record text, kMain, changed one member at a time by with().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file_replace.h"
#include "unit/winstate/print.h"
#include "window/window_state_file.h"

namespace veluna {
namespace {

constexpr const char* kMain =
    R"({"width":1600,"height":1000,"x":120,"y":80,"prev_x":7,"prev_y":-9,)"
    R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})";

// The four flags come from SavedWindowState's defaults. The equality check against parsed kMain
// requires those defaults to be false, true, true, false, as in kMain.
SavedWindowState main_record() {
  SavedWindowState r;
  r.width = 1600;
  r.height = 1000;
  r.x = 120;
  r.y = 80;
  r.prev_x = 7;
  r.prev_y = -9;
  return r;
}

// The record text with one member's value replaced.
std::string with(const std::string& key, const std::string& value) {
  std::string s = kMain;
  auto at = s.find("\"" + key + "\":");
  // The +3 skips the two quotes around the key and the colon.
  auto start = at + key.size() + 3;
  auto end = s.find_first_of(",}", start);
  return s.substr(0, start) + value + s.substr(end);
}

struct ReadCase {
  const char* name;
  std::string text;
  bool readable;
};

// Makes gtest show the case's name instead of its raw text.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadRules : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRules, WholeFileOrNothing) {
  const ReadCase& c = GetParam();
  // Each case sits next to a good record of another window: a broken file loses both.
  auto parsed = parse_window_state_text(c.text);
  EXPECT_EQ(parsed.has_value(), c.readable) << c.text;
  // Whenever a file parses, the neighbouring "other" record must survive with exactly kMain's
  // values.
  if (parsed && c.readable) {
    ASSERT_EQ(parsed->count("other"), 1u);
    EXPECT_EQ(parsed->at("other"), main_record());
  }
}

// "other" always comes first with kMain, so a case that breaks only "main" shows that one bad
// record voids the whole file.
std::string file_with(const std::string& record) {
  return std::string(R"({"other": )") + kMain + R"(, "main": )" + record + "}";
}

// Numbers must be plain JSON integers in range: width from 0 to 4294967295, and x from -2147483648
// to 2147483647. An array counts as a record only with exactly ten items. Unknown members are
// skipped but must still be valid JSON, and a repeated known key fails.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadRules,
    ::testing::Values(
        ReadCase{"good", file_with(kMain), true},
        ReadCase{"white_space_around", " \n\t\r" + file_with(kMain) + "\r\n ", true},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF" + file_with(kMain), false},
        ReadCase{"text_after", file_with(kMain) + "x", false},
        ReadCase{"two_objects", file_with(kMain) + "{}", false},
        ReadCase{"not_an_object", "[]", false}, ReadCase{"empty_text", "", false},
        ReadCase{"truncated", file_with(kMain).substr(0, 60), false},
        ReadCase{
            "keys_in_any_order",
            file_with(R"({"fullscreen":false,"decorated":true,"visible":true,"maximized":false,)"
                      R"("prev_y":0,"prev_x":0,"y":0,"x":0,"height":1,"width":1})"),
            true},
        ReadCase{"extra_member_skipped",
                 file_with(with("y", R"(80,"note":{"a":[1,2.5e3,null,"x"]})")), true},
        ReadCase{"repeated_extra_member", file_with(with("y", R"(80,"z":1,"z":2)")), true},
        ReadCase{"missing_key",
                 file_with(R"({"width":1,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,)"
                           R"("maximized":false,"visible":true,"decorated":true})"),
                 false},
        ReadCase{"repeated_key", file_with(with("y", R"(80,"x":3)")), false},
        ReadCase{"array_of_ten", file_with("[1600,1000,120,80,7,-9,false,true,true,false]"), true},
        ReadCase{"array_of_nine", file_with("[1600,1000,120,80,7,-9,false,true,true]"), false},
        ReadCase{"array_of_eleven", file_with("[1600,1000,120,80,7,-9,false,true,true,false,1]"),
                 false},
        ReadCase{"width_negative", file_with(with("width", "-1")), false},
        ReadCase{"width_max", file_with(with("width", "4294967295")), true},
        ReadCase{"width_past_max", file_with(with("width", "4294967296")), false},
        ReadCase{"x_three_billion", file_with(with("x", "3000000000")), false},
        ReadCase{"x_min", file_with(with("x", "-2147483648")), true},
        ReadCase{"x_below_min", file_with(with("x", "-2147483649")), false},
        ReadCase{"prev_y_huge", file_with(with("prev_y", "123456789012345678901234567890")), false},
        ReadCase{"fraction", file_with(with("height", "1000.0")), false},
        ReadCase{"exponent", file_with(with("height", "1e3")), false},
        ReadCase{"leading_zero", file_with(with("height", "01000")), false},
        ReadCase{"text_value", file_with(with("x", R"("120")")), false},
        ReadCase{"null_value", file_with(with("x", "null")), false},
        ReadCase{"bool_as_number", file_with(with("maximized", "0")), false},
        ReadCase{"record_not_object", file_with("true"), false},
        ReadCase{"trailing_comma", file_with(with("fullscreen", "false,")), false},
        ReadCase{"bad_json_in_extra_member", file_with(with("y", R"(80,"note":[1,])")), false},
        ReadCase{"invalid_utf8_label",
                 R"({"other": )" + std::string(kMain) + ",\"m\xFF\": " + kMain + "}", false},
        ReadCase{"lone_surrogate_label",
                 file_with(kMain).replace(1, 0, R"("\udc00": )" + std::string(kMain) + ","),
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A repeated label is accepted and its later record wins. This differs from a repeated key inside
// one record, which fails.
TEST(ReadRules, RepeatedLabelTakesTheLaterRecord) {
  auto parsed =
      parse_window_state_text(R"({"main": )" + with("x", "1") + R"(, "main": )" + kMain + "}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->at("main"), main_record());
}

TEST(ReadRules, EscapedLabelIsDecoded) {
  auto parsed =
      parse_window_state_text(R"({"a\"\\\u00e9\ud83d\ude00": )" + std::string(kMain) + "}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->count("a\"\\\xC3\xA9\xF0\x9F\x98\x80"), 1u);
}

// The 100000 unclosed brackets must end in a plain failure, not a crash.
TEST(ReadRules, DeepNestingInSkippedMemberIsRefusedNotFollowed) {
  std::string deep(100000, '[');
  EXPECT_FALSE(parse_window_state_text(R"({"main": )" + with("y", "80,\"n\":" + deep) + "}"));
}

TEST(ReadRules, EmptyObjectIsAnEmptyStore) {
  auto parsed = parse_window_state_text("{}");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->empty());
}

TEST(WriteLayout, EmptyStore) { EXPECT_EQ(write_window_state_text({}), "{}"); }

// The expected text uses two spaces per level, the members in this fixed order, and no trailing
// newline.
TEST(WriteLayout, OneWindow) {
  SavedWindowState r;
  r.width = 1600;
  r.height = 1000;
  r.x = 120;
  r.y = 80;
  r.prev_x = -8;
  r.prev_y = 30;
  EXPECT_EQ(write_window_state_text({{"main", r}}),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1600,\n"
            "    \"height\": 1000,\n"
            "    \"x\": 120,\n"
            "    \"y\": 80,\n"
            "    \"prev_x\": -8,\n"
            "    \"prev_y\": 30,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
}

// Quote, newline and control-character escapes in a label must be written and read back, and one
// changed flag must round-trip too.
TEST(WriteLayout, TwoWindowsAndEscapedLabelReadBack) {
  WindowStateRecords records{{"main", main_record()}, {"a\"b\n\x01", SavedWindowState{}}};
  records["main"].maximized = true;
  const std::string text = write_window_state_text(records);
  EXPECT_NE(text.find(R"(  "a\"b\n\u0001": {)"), std::string::npos);
  EXPECT_NE(text.find("  },\n  \""), std::string::npos);
  auto parsed = parse_window_state_text(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, records);
}

TEST(FileIo, MissingOrBrokenFileReadsEmptyAndWriteReplaces) {
  auto dir = std::filesystem::path(::testing::TempDir()) / "winstate-fileio";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto path = dir / ".window-state.json";
  EXPECT_TRUE(read_window_state_file(path).empty());
  { std::ofstream(path) << "{broken"; }
  EXPECT_TRUE(read_window_state_file(path).empty());
  // The whole-file replacement works over a file that cannot be parsed.
  ASSERT_TRUE(write_file_replacing(path, write_window_state_text({{"main", main_record()}})));
  EXPECT_EQ(read_window_state_file(path).at("main"), main_record());
  // Nothing but the file is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);
  // A missing parent folder gives a failed status; the folder is not created.
  EXPECT_FALSE(write_file_replacing(dir / "missing" / "x.json", "{}"));
  std::filesystem::remove_all(dir);
}

TEST(ReplacingWrite, FailureNamesAKoreanPathInUtf8) {
  // Windows' narrow path text is the ANSI code page, which may not hold these
  // characters: the error names the file in UTF-8 and nothing is thrown.
  const std::string name = "\xEC\xA0\x80\xEC\x9E\xA5";  // 저장
  // Building the path from a u8string makes the name's bytes count as UTF-8 on every platform.
  // Removing the folder first makes the write fail.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    std::filesystem::path(std::u8string(name.begin(), name.end()));
  std::filesystem::remove_all(dir);
  const Status written = write_file_replacing(dir / "x.json", "{}");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text.find(name), std::string::npos) << written.error().text;
}

}  // namespace
}  // namespace veluna
