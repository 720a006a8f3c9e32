/*
 * Covers the second-launch path: names derived from the application identifier, the message a
 * second start sends to the running one, and how that message is decoded. GuardTest drives the
 * guard facility against a fake instance guard that plays the first instance, a second start or an
 * unreachable instance, and it records each delivered request. HandleSecondInstance checks what
 * the running app does on a request: it restores and focuses the main window, and nothing more.
 */
#include <gtest/gtest.h>

#include "config/context.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_single_instance.h"
#include "platform/folders.h"
#include "unit/winstate/print.h"
#include "window/second_launch.h"

namespace veluna {
namespace {

using namespace std::string_literals;

// Each name is the identifier followed by its own suffix: -sim, -sic or -siw.
TEST(SecondLaunchNames, DerivedFromTheIdentifier) {
  auto n = second_launch_names("com.harvane.wrel");
  EXPECT_EQ(n.mutex, "com.harvane.wrel-sim");
  EXPECT_EQ(n.window_class, "com.harvane.wrel-sic");
  EXPECT_EQ(n.window_title, "com.harvane.wrel-siw");
}

TEST(SecondLaunchEncode, FolderThenEachArgumentAfterANul) {
  // The s suffix keeps the embedded NULs; a plain literal would end the string at the first one.
  EXPECT_EQ(encode_second_launch("/home/u", {"/opt/veluna"}),
            (SecondLaunchMessage{1543, "/home/u\0/opt/veluna"s}));
  // An empty folder still leads, and an empty argument shows as two adjacent NULs.
  EXPECT_EQ(encode_second_launch("", {"a", "", "b c"}), (SecondLaunchMessage{1543, "\0a\0\0b c"s}));
  // With no arguments only the folder is sent, with no separator.
  EXPECT_EQ(encode_second_launch("/d", {}).payload, "/d");
  // Invalid UTF-8 reaches the running instance as U+FFFD.
  EXPECT_EQ(encode_second_launch("/h\xFFme", {"x\xC3"}).payload, "/h\xEF\xBF\xBDme\0x\xEF\xBF\xBD"s);
}

struct DecodeCase {
  const char* name;
  std::uint64_t id;
  std::string payload;
  // nullopt means the message kind is rejected outright.
  std::optional<SecondLaunchRequest> expected;
};

// Keeps test names and failure output readable instead of a byte dump of the case.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class SecondLaunchDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SecondLaunchDecode, Table) {
  const auto& c = GetParam();
  EXPECT_EQ(decode_second_launch(c.id, c.payload), c.expected);
}

// Kind 1543 cases split on every NUL: the first piece is the folder and the rest are arguments,
// with bars kept, and a trailing NUL adds one empty argument. Kind 1542 cases keep only the text
// before the first NUL and split it on bars; the legacy case gives folder /home/u and arguments a
// and b. Any other kind, 0 included, yields nullopt.
INSTANTIATE_TEST_SUITE_P(
    Table, SecondLaunchDecode,
    ::testing::Values(
        DecodeCase{"current", 1543, "/home/u\0/opt/veluna\0--x"s, SecondLaunchRequest{"/home/u", {"/opt/veluna", "--x"}}},
        DecodeCase{"current_trailing_separator", 1543, "/home/u\0"s, SecondLaunchRequest{"/home/u", {""}}},
        DecodeCase{"current_empty_pieces", 1543, "\0\0"s, SecondLaunchRequest{"", {"", ""}}},
        DecodeCase{"current_no_separator", 1543, "/home/u", SecondLaunchRequest{"/home/u", {}}},
        DecodeCase{"current_no_data", 1543, "", SecondLaunchRequest{"", {}}},
        DecodeCase{"current_keeps_bars", 1543, "/a|b\0c|d"s, SecondLaunchRequest{"/a|b", {"c|d"}}},
        DecodeCase{"legacy", 1542, "/home/u|a|b\0ignored|x"s, SecondLaunchRequest{"/home/u", {"a", "b"}}},
        DecodeCase{"legacy_without_nul", 1542, "/home/u|a", SecondLaunchRequest{"/home/u", {"a"}}},
        DecodeCase{"legacy_nul_first", 1542, "\0/x|y"s, SecondLaunchRequest{"", {}}},
        DecodeCase{"invalid_utf8_replaced", 1543, "/h\xFF\0\xE2\x82"s,
                   SecondLaunchRequest{"/h\xEF\xBF\xBD", {"\xEF\xBF\xBD"}}},
        DecodeCase{"surrogate_bytes_replaced", 1543, "\xED\xA0\x80", SecondLaunchRequest{"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", {}}},
        DecodeCase{"other_kind", 1544, "/home/u\0a"s, std::nullopt},
        DecodeCase{"zero_kind", 0, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class GuardTest : public ::testing::Test {
 protected:
  // Resets the fakes, sets the identifier the names derive from and installs the guard. Setup is
  // left to each test because a second start ends inside it.
  void SetUp() override {
    fake::reset();
    fake::reset_instance_guard();
    auto context = std::make_shared<AppContext>();
    context->config.identifier = "com.harvane.wrel";
    AppBuilder b = shell_new_app();
    shell_add_plugin(b, shell_single_instance_guard(
                            [this](App&, std::vector<std::string> args, std::string folder) {
                              calls.push_back({std::move(folder), std::move(args)});
                            }));
    app = fake::FakeApp::create(std::move(b), context);
  }
  std::shared_ptr<fake::FakeApp> app;
  std::vector<SecondLaunchRequest> calls;
};

TEST_F(GuardTest, FirstInstanceDeliversEachMessageAndReleasesAtExit) {
  ASSERT_TRUE(app->setup());
  auto& k = fake::instance_guard();
  ASSERT_TRUE(k.claimed_names);
  EXPECT_EQ(k.claimed_names->mutex, "com.harvane.wrel-sim");
  // Anchored in the profile: the application configuration folder.
  EXPECT_EQ(k.claimed_folder, *shell_config_folder("com.harvane.wrel"));
  EXPECT_FALSE(k.claimed_folder.empty());
  ASSERT_TRUE(k.handler);
  k.handler(1543, "/elsewhere\0/opt/veluna\0--flag"s);
  k.handler(1542, "/f|a\0junk"s);
  // Kind 99 matches neither format and is dropped, so only two requests arrive.
  k.handler(99, "ignored");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (SecondLaunchRequest{"/elsewhere", {"/opt/veluna", "--flag"}}));
  EXPECT_EQ(calls[1], (SecondLaunchRequest{"/f", {"a"}}));
  WindowOptions o;
  o.label = "main";
  ASSERT_TRUE(app->create_webview_window(o).ok());
  // Closing the main window is what releases the claim here.
  app->close_window("main");
  EXPECT_TRUE(k.released);
}

TEST_F(GuardTest, CleanUpBeforeAnUpdateExitReleasesTheClaim) {
  ASSERT_TRUE(app->setup());
  EXPECT_FALSE(fake::instance_guard().released);
  // Cleanup alone, without any window closing, must release the claim.
  for (const auto& p : app->plugins()) p->on_cleanup(*app);
  EXPECT_TRUE(fake::instance_guard().released);
}

TEST_F(GuardTest, SecondStartSendsFolderAndArgumentsThenExitsZero) {
  auto& k = fake::instance_guard();
  k.role = InstanceClaim::Role::second;
  k.working_folder = "/other/folder";
  k.args = {"/opt/veluna/veluna", "x y"};
  // The fake turns the process exit into InstanceExited, so reaching the next line means the start
  // did not end.
  try {
    (void)app->setup();
    FAIL() << "a second start must end";
  } catch (const fake::InstanceExited& e) {
    EXPECT_EQ(e.code, 0);
  }
  ASSERT_EQ(k.sent.size(), 1u);
  EXPECT_EQ(k.sent[0].first, 1543u);
  EXPECT_EQ(k.sent[0].second, "/other/folder\0/opt/veluna/veluna\0x y"s);
  // No window is created before the second start exits.
  EXPECT_TRUE(app->windows.empty());
}

TEST_F(GuardTest, UnreachableRunningInstanceStartsUnguarded) {
  // When the running instance cannot be reached, setup succeeds unguarded and nothing is sent.
  fake::instance_guard().role = InstanceClaim::Role::unguarded;
  ASSERT_TRUE(app->setup());
  EXPECT_TRUE(fake::instance_guard().sent.empty());
}

class HandleSecondInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    app = fake::FakeApp::create();
  }
  fake::FakeWindow& create_main() {
    WindowOptions o;
    o.label = "main";
    EXPECT_TRUE(app->create_webview_window(o).ok());
    return *app->window("main");
  }
  std::shared_ptr<fake::FakeApp> app;
};

TEST_F(HandleSecondInstance, UnminimizesAndFocusesMain) {
  auto& w = create_main();
  w.minimized = true;
  w.maximized = true;
  w.position = {5, 6};
  // Clears the entries from creating the window so that only the handler's calls are compared.
  fake::journal().clear();
  // Arguments and folder are ignored: no address is loaded, and the maximized state and position
  // are left alone.
  handle_second_instance(*app, {"/opt/veluna", "ignored"}, "/somewhere");
  EXPECT_EQ(fake::journal(), (std::vector<std::string>{"main.unminimize", "main.set_focus"}));
  EXPECT_FALSE(w.minimized);
  EXPECT_TRUE(w.maximized);
  EXPECT_TRUE(w.focused);
  EXPECT_TRUE(w.loaded_urls.empty());
}

TEST_F(HandleSecondInstance, FocusesEvenWhenUnminimizeFails) {
  auto& w = create_main();
  // A failing unminimize must not stop the focus step.
  w.failing = {"unminimize"};
  handle_second_instance(*app, {}, "");
  EXPECT_TRUE(w.focused);
}

TEST_F(HandleSecondInstance, NoWindowNoAction) {
  handle_second_instance(*app, {}, "");
  EXPECT_TRUE(fake::journal().empty());
}

}  // namespace
}  // namespace veluna
