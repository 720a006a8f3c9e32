/*
 * Tests three page-bridge helpers. read_bridge_call turns a JSON text into a command name,
 * arguments and bytes flag, or refuses it with one of three texts. caller_is_shown_document
 * compares the origins of two URLs. bridge_answer_text writes any JSON value, even one holding
 * invalid UTF-8. Each test runs a table of cases and compares the results field by field.
 */
#include <gtest/gtest.h>

#include "platform/bridge_call.h"
#include "platform/shell.h"

namespace veluna {
namespace {

using nlohmann::json;

TEST(BridgeCall, CallTextsReadOrRefused) {
  struct Case {
    std::string text;
    std::string refusal;  // empty: read
    std::string name;
    json args;
    bool bytes;
  };
  // The table shows that missing args become an empty object and a non-boolean "bytes" counts as
  // false. A leading UTF-8 byte order mark is skipped. A bytes payload drops the given args to an
  // empty object. The size limit refuses a text even when it is valid JSON.
  const Case cases[] = {
      {R"({"command":"download_folder_get","args":{}})", "", "download_folder_get", json::object(),
       false},
      {R"({"command":"plugin:window|close","args":{"label":"main"}})", "", "plugin:window|close",
       json{{"label", "main"}}, false},
      {R"({"command":"x"})", "", "x", json::object(), false},
      {R"({"command":"x","args":[1,2]})", "", "x", json::array({1, 2}), false},
      {R"({"command":"x","args":null})", "", "x", nullptr, false},
      {R"({"command":"open_downloaded","bytes":true,"args":{"name":"a"}})", "", "open_downloaded",
       json::object(), true},
      {R"({"command":"x","bytes":"yes","args":{"a":1}})", "", "x", json{{"a", 1}}, false},
      {"\xEF\xBB\xBF{\"command\":\"x\"}", "", "x", json::object(), false},
      {"", kBridgeNotJson, "", {}, false},
      {"not json", kBridgeNotJson, "", {}, false},
      {R"({"command":"x")", kBridgeNotJson, "", {}, false},
      {R"(["command","x"])", kBridgeNotJson, "", {}, false},
      {R"("command")", kBridgeNotJson, "", {}, false},
      {"null", kBridgeNotJson, "", {}, false},
      {R"({"args":{}})", kBridgeNoCommand, "", {}, false},
      {R"({"command":42})", kBridgeNoCommand, "", {}, false},
      {R"({"command":null})", kBridgeNoCommand, "", {}, false},
      {R"({"command":["x"]})", kBridgeNoCommand, "", {}, false},
      {"{\"command\":\"x\",\"args\":\"" + std::string(kMaxBridgeCallBytes, 'a') + "\"}",
       kBridgeTooLarge,
       "",
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto read = read_bridge_call(c.text);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().text, c.refusal);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(read->name, c.name);
    EXPECT_EQ(read->args, c.args);
    EXPECT_EQ(read->bytes_payload, c.bytes);
  }
  // Exactly at the limit is still read.
  std::string pad = "{\"command\":\"x\",\"p\":\"\"}";
  // Inserts 'a's just before the closing quote and brace, so the string grows until the whole text
  // is exactly kMaxBridgeCallBytes long. The too-large case above is longer than that.
  pad.insert(pad.size() - 2, kMaxBridgeCallBytes - pad.size(), 'a');
  ASSERT_EQ(pad.size(), kMaxBridgeCallBytes);
  EXPECT_TRUE(read_bridge_call(pad).ok());
}

TEST(BridgeCall, CallerMustBeTheShownDocumentsOrigin) {
  struct Case {
    const char* caller;
    const char* shown;
    bool same;
  };
  // Same origin here means the same scheme, the same host compared without case, and the same port
  // with the scheme's default filled in. Path, query and fragment are ignored, and a blob URL is
  // judged by the origin it wraps. An empty or unparseable side never matches.
  const Case cases[] = {
      {"https://a.example/desktop?x#y", "https://a.example/other", true},
      {"https://a.example:443/", "https://a.example/", true},
      {"https://A.example/", "https://a.example/", true},
      {"blob:https://a.example/0f0e", "blob:https://a.example/1a1b", true},
      {"https://a.example/", "http://a.example/", false},
      {"https://a.example:8443/", "https://a.example/", false},
      {"https://b.example/", "https://a.example/", false},
      {"https://evil.example/", "", false},
      {"", "https://a.example/", false},
      {"not a url", "not a url", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(caller_is_shown_document(c.caller, c.shown), c.same) << c.caller << " / " << c.shown;
}

TEST(BridgeCall, AnswersAreWrittenEvenWithBrokenText) {
  // The backslash is escaped, and the stray 0xFF byte becomes the replacement character EF BF BD
  // instead of making the writer fail.
  EXPECT_EQ(bridge_answer_text(json("C:\\x")), "\"C:\\\\x\"");
  EXPECT_EQ(bridge_answer_text(nullptr), "null");
  EXPECT_EQ(bridge_answer_text(json(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace veluna
