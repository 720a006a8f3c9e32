/*
 * Drives the shell's command path through a fake app. app_with_main builds an app with a handler
 * and a window labelled "main", and each test then calls commands as the page would and inspects
 * the reply. The tests cover argument type errors worded like the shell's own, the access check
 * that can refuse a call, and "not found" replies for unknown names. They also cover a reply kept
 * to answer later or dropped unanswered, and built-in window commands that act on the fake window
 * and record to the journal.
 */
#include <gtest/gtest.h>

#include "fakes/fake_shell.h"

namespace veluna {
namespace {

using fake::FakeApp;
using nlohmann::json;

// With the default empty handler, the window tests depend on the built-in window commands
// answering without any page handler.
std::shared_ptr<FakeApp> app_with_main(CommandHandler handler = {}) {
  fake::reset();
  auto builder = shell_new_app();
  shell_set_command_handler(builder, std::move(handler));
  auto app = FakeApp::create(std::move(builder));
  WindowOptions o;
  o.label = "main";
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(app->create_webview_window(o).ok());
  return app;
}

TEST(PageCommand, TextArgumentErrorsReadAsTheShellWritesThem) {
  struct Case {
    json args;
    bool bytes;
    std::string expected;
  };
  const std::string prefix = "invalid args `name` for command `open_downloaded`: ";
  // Each wrong type is named with its value where it has one. Integers and floats echo their text,
  // with 2.0 keeping its decimal point. Null reads as "unit value", arrays as "sequence" and
  // objects as "map". An array as the whole args counts as a missing key, and a bytes payload is
  // refused because it has no keys at all.
  const Case cases[] = {
      {json::object(), false, prefix + "command open_downloaded missing required key name"},
      {json::array(), false, prefix + "command open_downloaded missing required key name"},
      {json{{"name", 5}}, false, prefix + "invalid type: integer `5`, expected a string"},
      {json{{"name", -3}}, false, prefix + "invalid type: integer `-3`, expected a string"},
      {json{{"name", 1.5}}, false,
       prefix + "invalid type: floating point `1.5`, expected a string"},
      {json{{"name", 2.0}}, false,
       prefix + "invalid type: floating point `2.0`, expected a string"},
      {json{{"name", true}}, false, prefix + "invalid type: boolean `true`, expected a string"},
      {json{{"name", nullptr}}, false, prefix + "invalid type: unit value, expected a string"},
      {json{{"name", json::array()}}, false, prefix + "invalid type: sequence, expected a string"},
      {json{{"name", json::object()}}, false, prefix + "invalid type: map, expected a string"},
      {json::object(), true,
       prefix + "command open_downloaded expected a value for key name but the IPC call used a "
                "bytes payload"},
  };
  for (const auto& c : cases) {
    PageCommand cmd;
    cmd.name = "open_downloaded";
    cmd.args = c.args;
    cmd.bytes_payload = c.bytes;
    auto r = cmd.take_text_arg("name");
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error().text, c.expected);
  }
  PageCommand good;
  good.name = "open_downloaded";
  good.args = json{{"name", "보고서.pdf"}};
  // A non-ASCII UTF-8 name comes back byte for byte.
  EXPECT_EQ(good.take_text_arg("name").value(), "보고서.pdf");
}

TEST(PageCommand, RefusalNotFoundAndHandledCalls) {
  // Returning false for every other name is what makes the calls in the loop below come back as
  // "not found".
  auto app = app_with_main([](const PageCommand& call, CommandReply& reply) {
    if (call.name != "download_folder_get") return false;
    reply.resolve(nullptr);
    return true;
  });
  // An Error from access refuses the call, and its text becomes the rejected reply's value, as the
  // evil-origin call shows.
  app->access = [](const PageCommand& call) -> Status {
    if (call.origin.starts_with("https://evil"))
      return Error{"Command " + call.name + " not allowed by ACL"};
    return {};
  };
  auto ok = app->call("download_folder_get", json::object());
  ASSERT_TRUE(ok->has_value());
  EXPECT_TRUE((*ok)->ok);
  EXPECT_EQ((*ok)->value, nullptr);

  // The third argument is the caller's origin, which the access check above inspects.
  auto refused = app->call("download_folder_get", json::object(), "https://evil.invalid/");
  EXPECT_EQ((*refused)->value, "Command download_folder_get not allowed by ACL");

  // An unknown window command, an unknown plugin and a plugin name with no "|command" part all get
  // the same "not found" text as an unknown plain command.
  for (std::string name :
       {"download_folder_set", "plugin:window|fly", "plugin:nothing|x", "plugin:window"}) {
    auto r = app->call(name, json::object());
    ASSERT_TRUE(r->has_value()) << name;
    EXPECT_FALSE((*r)->ok);
    EXPECT_EQ((*r)->value, "Command " + name + " not found");
  }
}

TEST(PageCommand, ReplyKeptForLaterAnswersOnce) {
  CommandReply kept;
  // Moving the reply out of the handler leaves the call pending, so r has no value until resolve
  // runs. The second resolve is ignored, which is why the first value stays.
  auto app = app_with_main([&kept](const PageCommand&, CommandReply& reply) {
    kept = std::move(reply);
    return true;
  });
  auto r = app->call("download_folder_pick", json::object());
  EXPECT_FALSE(r->has_value());
  kept.resolve("/tmp/x");
  kept.resolve("/tmp/y");
  EXPECT_EQ((*r)->value, "/tmp/x");
}

TEST(PageCommand, DroppedReplyRejectsInsteadOfHanging) {
  auto app = app_with_main([](const PageCommand&, CommandReply& reply) {
    // The moved reply is destroyed at the end of the handler without being resolved, and the call
    // must still end as a rejection rather than stay pending.
    CommandReply gone = std::move(reply);
    return true;
  });
  auto r = app->call("download_folder_pick", json::object());
  ASSERT_TRUE(r->has_value());
  EXPECT_FALSE((*r)->ok);
}

TEST(WindowCommands, ActOnTheWindowAndAnswer) {
  auto app = app_with_main();
  auto* w = app->window("main");
  struct Case {
    std::string command;
    json expected;
    std::string journal;
  };
  // Order matters here. Each toggle_maximize flips the state read by the is_maximized after it, so
  // the answers go true then false. close comes last because every case acts on the same window.
  const Case cases[] = {
      {"plugin:window|minimize", nullptr, "main.minimize"},
      {"plugin:window|toggle_maximize", nullptr, "main.toggle_maximize"},
      {"plugin:window|is_maximized", true, ""},
      {"plugin:window|toggle_maximize", nullptr, "main.toggle_maximize"},
      {"plugin:window|is_maximized", false, ""},
      {"plugin:window|is_decorated", true, ""},
      {"plugin:window|start_dragging", nullptr, "main.start_dragging"},
      {"plugin:window|close", nullptr, "main.close"},
  };
  for (const auto& c : cases) {
    fake::journal().clear();
    auto r = app->call(c.command, json{{"label", "main"}});
    ASSERT_TRUE(r->has_value()) << c.command;
    EXPECT_TRUE((*r)->ok) << c.command << " " << (*r)->value.dump();
    EXPECT_EQ((*r)->value, c.expected) << c.command;
    // Query commands have an empty journal entry here, so the journal is checked only for commands
    // that act on the window.
    if (!c.journal.empty()) {
      EXPECT_EQ(fake::journal(), std::vector<std::string>{c.journal});
    }
  }
  EXPECT_TRUE(w->closed);
}

TEST(WindowCommands, BadLabelsAndFailuresReject) {
  auto app = app_with_main();
  // Putting "minimize" into the window's failing set makes that action fail, and the failure text
  // becomes the rejection value.
  app->window("main")->failing.insert("minimize");
  auto failed = app->call("plugin:window|minimize", json{{"label", "main"}});
  EXPECT_EQ((*failed)->value, "minimize failed");
  auto unknown = app->call("plugin:window|minimize", json{{"label", "other"}});
  EXPECT_FALSE((*unknown)->ok);
  auto wrong = app->call("plugin:window|close", json{{"label", 7}});
  EXPECT_EQ((*wrong)->value,
            "invalid args `label` for command `plugin:window|close`: invalid type: integer `7`, "
            "expected a string");
  // The close with an integer label is refused while its arguments are read, so the window stays
  // open.
  EXPECT_FALSE(app->window("main")->closed);
}

}  // namespace
}  // namespace veluna
