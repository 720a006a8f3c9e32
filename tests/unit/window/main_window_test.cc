/*
 * Tests the main window: the fit_into_work_area geometry, the keep_window_on_screen driver over a
 * fake window, and setup_main_window_with on a fake app. Setup is checked for its order of steps,
 * the window options, the navigation hooks, the VELUNA_URL and VELUNA_PROFILE overrides, and what
 * happens when window creation or show fails. The fake journal records each window request as
 * text, and each case calls fake::reset before it reads the journal.
 */
#include <gtest/gtest.h>

#include "config/context.h"
#include "downloads/download_state.h"
#include "fakes/fake_shell.h"
#include "veluna/deployment.h"
#include "window/chrome_script.h"
#include "window/main_window.h"

namespace veluna {
namespace {

using fake::FakeApp;
using fake::FakeOpener;
using fake::FakeWindow;

const std::string APP(APP_HOST);

// ---- keep-on-screen geometry

struct FitCase {
  const char* what;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalRect work;
  // An empty ScreenCorrection means "leave the window alone"; otherwise it holds an optional size
  // and an optional position.
  ScreenCorrection expected;
};

TEST(KeepOnScreen, GeometryTable) {
  // A window that overruns an edge is moved back; one larger than the work area is shrunk to it.
  // For example, {1000,500} with size 1440x960 in 1920x1040 moves to {1920-1440, 1040-960} =
  // {480,80}, and its size is kept.
  const FitCase cases[] = {
      {"centred first start on 2560x1440", {560, 220}, {1440, 960}, {{0, 0}, {2560, 1400}}, {}},
      {"reaching past the bottom right",
       {1000, 500},
       {1440, 960},
       {{0, 0}, {1920, 1040}},
       {{}, {{480, 80}}}},
      {"larger than a small work area",
       {-37, -116},
       {1440, 960},
       {{0, 0}, {1366, 728}},
       {{{1366, 728}}, {{0, 0}}}},
      {"scale 1.5, centred, wider and taller",
       {-120, -204},
       {2160, 1440},
       {{0, 0}, {1920, 1032}},
       {{{1920, 1032}}, {{0, 0}}}},
      {"monitor left of the primary",
       {-2000, 100},
       {1000, 800},
       {{-1920, 0}, {1920, 1080}},
       {{}, {{-1920, 100}}}},
      {"exactly the work area", {0, 0}, {1920, 1040}, {{0, 0}, {1920, 1040}}, {}},
      {"only too tall",
       {100, 50},
       {1000, 1200},
       {{0, 0}, {1920, 1080}},
       {{{1000, 1080}}, {{100, 0}}}},
      {"only too wide, inside vertically",
       {-5, 10},
       {2000, 500},
       {{0, 0}, {1920, 1080}},
       {{{1920, 500}}, {{0, 10}}}},
      {"left of the work area", {-300, 200}, {800, 600}, {{0, 0}, {1920, 1080}}, {{}, {{0, 200}}}},
      {"work area below a top bar",
       {100, 0},
       {800, 600},
       {{0, 32}, {1920, 1048}},
       {{}, {{100, 32}}}},
      {"inside, away from every edge", {10, 10}, {800, 600}, {{0, 0}, {1920, 1080}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_into_work_area(c.position, c.size, c.work), c.expected) << c.what;
  }
}

// The whole monitor counts as the work area, so no task bar space is reserved.
Monitor monitor_with_work_area(PhysicalRect work) {
  Monitor m;
  m.name = "test";
  m.rect = work;
  m.work_area = work;
  return m;
}

struct DriverCase {
  const char* what;
  std::function<void(FakeWindow&)> arrange;
  std::vector<std::string> requests;
};

// Every case starts from a 1440x960 window at {0,0}. On the small 1366x728 work area this window
// needs a smaller size but no move unless the case sets another position.
TEST(KeepOnScreen, DriverAsksInOrderAndGivesUpQuietly) {
  const PhysicalRect small{{0, 0}, {1366, 728}};
  const DriverCase cases[] = {
      {"size first, then position",
       [&](FakeWindow& w) {
         w.monitor = monitor_with_work_area(small);
         w.position = {-37, -116};
       },
       {"main.set_size 1366x728", "main.set_position 0,0"}},
      {"maximized: no request",
       [&](FakeWindow& w) {
         w.monitor = monitor_with_work_area(small);
         w.maximized = true;
       },
       {}},
      {"maximized question fails: corrected anyway",
       [&](FakeWindow& w) {
         w.monitor = monitor_with_work_area(small);
         w.failing = {"is_maximized"};
       },
       {"main.set_size 1366x728"}},
      {"no current monitor: the primary one",
       [&](FakeWindow& w) { w.primary = monitor_with_work_area(small); },
       {"main.set_size 1366x728"}},
      {"current monitor fails: the primary one",
       [&](FakeWindow& w) {
         w.failing = {"current_monitor"};
         w.primary = monitor_with_work_area(small);
       },
       {"main.set_size 1366x728"}},
      {"no monitor at all", [](FakeWindow&) {}, {}},
      {"position unreadable",
       [&](FakeWindow& w) {
         w.monitor = monitor_with_work_area(small);
         w.failing = {"outer_position"};
       },
       {}},
      {"size unreadable",
       [&](FakeWindow& w) {
         w.monitor = monitor_with_work_area(small);
         w.failing = {"outer_size"};
       },
       {}},
      {"a failed resize does not stop the move",
       [&](FakeWindow& w) {
         w.monitor = monitor_with_work_area(small);
         w.position = {-37, -116};
         w.failing = {"set_size"};
       },
       {"main.set_size 1366x728", "main.set_position 0,0"}},
  };
  for (const auto& c : cases) {
    fake::reset();
    WindowOptions o;
    o.label = "main";
    FakeWindow w(o);
    w.position = {0, 0};
    w.size = {1440, 960};
    c.arrange(w);
    keep_window_on_screen(w);
    EXPECT_EQ(fake::journal(), c.requests) << c.what;
  }
}

// ---- set-up of window `main`

std::shared_ptr<const AppContext> real_context() {
  // A static, so one context is created for the whole test binary and shared by every set-up
  // below.
  static std::shared_ptr<const AppContext> context = [] {
    auto made = create_app_context();
    // EXPECT rather than ASSERT, since an ASSERT cannot return from a lambda that must yield a
    // value.
    EXPECT_TRUE(made.ok());
    return std::make_shared<const AppContext>(std::move(made).value());
  }();
  return context;
}

struct MainSetUp {
  std::shared_ptr<FakeApp> app;
  FakeOpener* opener = nullptr;
  int update_tasks = 0;
  Status result;

  // arrange runs after the app exists but before set-up, so it can make window creation fail.
  explicit MainSetUp(std::function<void(FakeApp&)> arrange = {}) {
    auto builder = shell_new_app();
    shell_register_state(builder, std::make_unique<DownloadState>());
    shell_add_plugin(builder, std::make_unique<FakeOpener>());
    app = FakeApp::create(std::move(builder), real_context());
    opener = app->facility<FakeOpener>();
    if (arrange) arrange(*app);
    MainWindowSetupSteps steps;
    // Replaces the real update task with a journal entry and a counter, so no update check starts.
    steps.start_update_task = [this](App&) {
      fake::journal().push_back("start update task");
      ++update_tasks;
      return Status{};
    };
    result = setup_main_window_with(*app, steps);
  }
  // The main window's handlers hold the app, which holds its windows: the fake keeps every
  // window it made, so the set-up lets them go when it ends.
  ~MainSetUp() { app->windows.clear(); }
  MainSetUp(const MainSetUp&) = delete;
  MainSetUp& operator=(const MainSetUp&) = delete;
  FakeWindow* main() { return app->window("main"); }
};

TEST(SetupMainWindow, StepsInOrderWithTheWindowOptions) {
  fake::reset();
  fake::set_folder_root(testing::TempDir() + "/setup-order");
  MainSetUp s;
  ASSERT_TRUE(s.result.ok()) << s.result.error().text;
  // The window is created hidden, then shown and focused; the update task starts only after that.
  EXPECT_EQ(fake::journal(),
            (std::vector<std::string>{"create main https://" + APP + "/desktop", "main.show",
                                      "main.set_focus", "start update task"}));
  FakeWindow* w = s.main();
  ASSERT_NE(w, nullptr);
  const WindowOptions& o = w->options;
  EXPECT_EQ(o.label, "main");
  EXPECT_EQ(o.start_url, DEFAULT_START_URL);
  EXPECT_EQ(DEFAULT_START_URL, "https://" + APP + "/desktop");
  EXPECT_EQ(o.title, "VELUNA · (주)하르반 건설부문");
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.transparent);
  EXPECT_EQ(o.backdrop_effects, std::vector<std::string>{"mica"});
  EXPECT_EQ(o.main_frame_scripts, std::vector<std::string>{CHROME_SCRIPT});
  EXPECT_EQ(o.inner_size, (LogicalSize{1440, 960}));
  EXPECT_EQ(o.min_inner_size, (LogicalSize{1024, 640}));
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.centered);
  EXPECT_FALSE(o.native_drag_drop);
  EXPECT_FALSE(o.data_folder.has_value());
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->focused);

  // The hooks are the navigation policy, each with the application behind it.
  ASSERT_TRUE(o.on_navigation && o.on_new_window && o.on_download);
  // An address outside the app is refused in the web view and handed to the opener.
  EXPECT_FALSE(o.on_navigation(parse_url("https://outside.example.test/").value()));
  EXPECT_TRUE(o.on_navigation(parse_url("https://" + APP + "/x").value()));
  // A new-window request for an app address is denied as a window, and the address is loaded into
  // the main window instead.
  EXPECT_EQ(o.on_new_window(parse_url("https://" + APP + "/y").value(), {}), NewWindowAnswer::Deny);
  EXPECT_EQ(s.opener->opened, std::vector<std::string>{"https://outside.example.test/"});
  EXPECT_EQ(w->loaded_urls, std::vector<std::string>{"https://" + APP + "/y"});
}

TEST(SetupMainWindow, StartAddressOverride) {
  struct Case {
    std::optional<std::string> value;  // nullopt: not set
    bool invalid_unicode;
    std::string expected;
  };
  const std::string def = "https://" + APP + "/desktop";
  // Only an https address on the app host with the default port is taken, normalised as in the
  // third case; every other value, invalid Unicode included, falls back to the default.
  const Case cases[] = {
      {std::nullopt, false, def},
      {"https://" + APP + "/desktop/projects?id=7", false,
       "https://" + APP + "/desktop/projects?id=7"},
      {"HTTPS://" + APP + ":443/desktop/projects?id=7", false,
       "https://" + APP + "/desktop/projects?id=7"},
      {"http://" + APP + "/desktop/projects?id=7", false, def},
      {"https://" + APP + ":8443/desktop", false, def},
      {"https://" + std::string(SIGN_IN_HOSTS[0]) + "/login", false, def},
      {"about:blank", false, def},
      {"", false, def},
      {"not an address", false, def},
      {std::nullopt, true, def},
  };
  for (const auto& c : cases) {
    fake::reset();
    if (c.invalid_unicode)
      fake::set_env_invalid_unicode("VELUNA_URL");
    else
      fake::set_env("VELUNA_URL", c.value);
    MainSetUp s;
    ASSERT_TRUE(s.result.ok());
    EXPECT_EQ(s.main()->options.start_url, c.expected) << c.value.value_or("(unset)");
  }
}

TEST(SetupMainWindow, ProfileFolderVerbatim) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::filesystem::path> expected;
  };
  // The value is kept as given: relative parts, a trailing separator and even an empty string are
  // not resolved or rejected.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"/srv/profiles/veluna", std::filesystem::path("/srv/profiles/veluna")},
      {"relative/../profile/", std::filesystem::path("relative/../profile/")},
      {"", std::filesystem::path("")},
      // A Korean user name: the UTF-8 text names the same folder on every system.
      {"C:\\Users\\\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80\\veluna",
       std::filesystem::path(u8"C:\\Users\\김민준\\veluna")},
  };
  for (const auto& c : cases) {
    fake::reset();
    fake::set_env("VELUNA_PROFILE", c.value);
    MainSetUp s;
    ASSERT_TRUE(s.result.ok());
    EXPECT_EQ(s.main()->options.data_folder, c.expected) << c.value.value_or("(unset)");
  }
  fake::reset();
  // A value that is not valid Unicode is ignored, as if the variable were unset.
  fake::set_env_invalid_unicode("VELUNA_PROFILE");
  MainSetUp s;
  EXPECT_FALSE(s.main()->options.data_folder.has_value());
}

TEST(SetupMainWindow, FailedWindowBuildStopsSetUp) {
  fake::reset();
  // Creation fails with this text, which set-up passes on unchanged.
  MainSetUp s([](FakeApp& app) { app.fail_create = "the web view could not be created"; });
  ASSERT_FALSE(s.result.ok());
  EXPECT_EQ(s.result.error().text, "the web view could not be created");
  // The update task never starts when the window was not built.
  EXPECT_EQ(s.update_tasks, 0);
  EXPECT_EQ(fake::journal(), std::vector<std::string>{"create main https://" + APP + "/desktop"});
}

TEST(SetupMainWindow, FailingShowStillFocuses) {
  fake::reset();
  // The window is made inside set-up; make its show fail through a window-created facility.
  struct FailShow : Plugin {
    std::string_view name() const override { return "fail-show"; }
    void on_window_created(App&, Window& w) override {
      static_cast<FakeWindow&>(w).failing = {"show"};
    }
  };
  auto builder = shell_new_app();
  shell_register_state(builder, std::make_unique<DownloadState>());
  shell_add_plugin(builder, std::make_unique<FailShow>());
  auto app = FakeApp::create(std::move(builder), real_context());
  MainWindowSetupSteps steps;
  steps.start_update_task = [](App&) { return Status{}; };
  ASSERT_TRUE(setup_main_window_with(*app, steps).ok());
  EXPECT_TRUE(app->window("main")->focused);
  app->windows.clear();  // as in MainSetUp: the window's handlers hold the app
}

}  // namespace
}  // namespace veluna
