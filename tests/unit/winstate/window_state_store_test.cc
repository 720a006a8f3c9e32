#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "config/context.h"
#include "fakes/fake_shell.h"
#include "window/window_state.h"
#include "unit/winstate/print.h"

namespace veluna {
namespace {

using fake::FakeApp;
using fake::FakeWindow;
using Kind = WindowEvent::Kind;

Monitor monitor_at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  Monitor m;
  m.name = "m";
  m.rect = {{x, y}, {w, h}};
  m.work_area = {{x, y}, {w, h - 40}};
  return m;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    root_ = std::filesystem::path(::testing::TempDir()) /
            ("winstate-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    fake::set_folder_root(root_);
    file_ = root_ / ".config" / "com.harvane.wrel" / ".window-state.json";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void write_file(const std::string& text) {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  std::string read_file() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Builds the application with the program's store settings and sets it up.
  void start() {
    auto context = std::make_shared<AppContext>();
    context->config.identifier = "com.harvane.wrel";
    AppBuilder b = shell_new_app();
    shell_add_plugin(b, winstate_plugin());
    app_ = FakeApp::create(std::move(b), context);
    ASSERT_TRUE(app_->setup());
    store_ = app_->facility<WindowStateStore>();
    ASSERT_NE(store_, nullptr);
  }

  // Creates window `main` at (100, 50), 1440 × 960, on one 1920 × 1080 monitor.
  FakeWindow& create_main() {
    WindowOptions o;
    o.label = "main";
    o.visible = false;
    auto w = app_->create_webview_window(o);
    EXPECT_TRUE(w.ok());
    FakeWindow& win = *app_->window("main");
    return win;
  }
  static void place(FakeWindow& w, PhysicalPosition p, PhysicalSize s) {
    w.position = p;
    w.size = s;
    w.monitors = {monitor_at(0, 0, 1920, 1080)};
  }

  void event(FakeWindow& w, Kind k) { store_->on_window_event(*app_, w, WindowEvent{k}); }
  SavedWindowState record(const std::string& label = "main") { return store_->records().at(label); }

  std::vector<std::string> journal_since(std::size_t from) {
    auto& j = fake::journal();
    return {j.begin() + static_cast<long>(from), j.end()};
  }

  std::filesystem::path root_, file_;
  std::shared_ptr<FakeApp> app_;
  WindowStateStore* store_ = nullptr;
};

std::string record_text(const std::string& label, const SavedWindowState& r) {
  return write_window_state_text({{label, r}});
}

SavedWindowState rec(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y, std::int32_t px = 0,
                     std::int32_t py = 0, bool maximized = false) {
  SavedWindowState r;
  r.width = w;
  r.height = h;
  r.x = x;
  r.y = y;
  r.prev_x = px;
  r.prev_y = py;
  r.maximized = maximized;
  return r;
}

TEST_F(StoreTest, FirstStartTakesTheWindowAndCloseWritesOneMember) {
  start();
  FakeWindow& w = create_main();
  place(w, {240, 60}, {1440, 960});
  // `main` is on the skip list: creating it restored nothing.
  EXPECT_EQ(record(), SavedWindowState{});
  const auto mark = fake::journal().size();
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  EXPECT_TRUE(journal_since(mark).empty());  // the window itself is not changed
  EXPECT_EQ(record(), rec(1440, 960, 240, 60));

  app_->close_window("main");
  EXPECT_EQ(read_file(), record_text("main", rec(1440, 960, 240, 60)));
}

TEST_F(StoreTest, ApplyMovesResizesAndMaximizesInOrder) {
  struct Case {
    const char* name;
    SavedWindowState saved;
    std::vector<Monitor> monitors;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"normal", rec(1600, 1000, 120, 80, 5, 6), {monitor_at(0, 0, 1920, 1080)},
       {"main.set_position 120,80", "main.set_size 1600x1000"}},
      {"maximized_goes_to_previous_place", rec(1600, 1000, -8, -8, 300, 200, true), {monitor_at(0, 0, 1920, 1080)},
       {"main.set_position 300,200", "main.set_size 1600x1000", "main.maximize"}},
      {"off_every_monitor_keeps_place", rec(800, 600, 5000, 5000), {monitor_at(0, 0, 1920, 1080)},
       {"main.set_size 800x600"}},
      {"only_bottom_right_corner_on_monitor", rec(800, 600, -700, -500), {monitor_at(0, 0, 1920, 1080)},
       {"main.set_position -700,-500", "main.set_size 800x600"}},
      {"right_edge_is_outside", rec(100, 100, 1920, 0), {monitor_at(0, 0, 1920, 1080)},
       {"main.set_size 100x100"}},
      {"one_move_per_monitor_touched", rec(800, 600, 1500, 100),
       {monitor_at(0, 0, 1920, 1080), monitor_at(1920, 0, 1920, 1080), monitor_at(0, 2000, 10, 10)},
       {"main.set_position 1500,100", "main.set_position 1500,100", "main.set_size 800x600"}},
      {"monitor_left_of_primary", rec(1000, 800, -1800, 100), {monitor_at(-1920, 0, 1920, 1080)},
       {"main.set_position -1800,100", "main.set_size 1000x800"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::set_folder_root(root_);
    write_file(record_text("main", c.saved));
    start();
    FakeWindow& w = create_main();
    w.monitors = c.monitors;
    const auto mark = fake::journal().size();
    ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
    EXPECT_EQ(journal_since(mark), c.expected);
    EXPECT_EQ(record(), c.saved);  // the restore's own moves are not recorded
    EXPECT_FALSE(w.visible);        // it never shows the window
  }
}

TEST_F(StoreTest, ApplyErrorStopsButKeepsEarlierSteps) {
  write_file(record_text("main", rec(1600, 1000, 120, 80)));
  start();
  FakeWindow& w = create_main();
  place(w, {0, 0}, {1440, 960});
  w.failing = {"set_size"};
  EXPECT_FALSE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  EXPECT_EQ(w.position, (PhysicalPosition{120, 80}));
}

TEST_F(StoreTest, TrackingMovesAndSizes) {
  start();
  FakeWindow& w = create_main();
  place(w, {10, 20}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));

  w.position = {300, 200};
  event(w, Kind::Moved);
  EXPECT_EQ(record(), rec(1440, 960, 300, 200, 10, 20));

  // A report of the same place (a size change, or the system repeating itself) is no move.
  event(w, Kind::Moved);
  EXPECT_EQ(record(), rec(1440, 960, 300, 200, 10, 20));

  w.size = {1200, 800};
  event(w, Kind::Resized);
  EXPECT_EQ(record(), rec(1200, 800, 300, 200, 10, 20));

  // Maximizing: the move is recorded, the size is not.
  w.maximized = true;
  event(w, Kind::StateChanged);
  w.position = {0, 0};
  w.size = {1920, 1040};
  event(w, Kind::Moved);
  event(w, Kind::Resized);
  EXPECT_EQ(record(), rec(1200, 800, 0, 0, 300, 200));

  // Minimized: neither.
  w.maximized = false;
  w.minimized = true;
  w.position = {-32000, -32000};
  w.size = {160, 28};
  event(w, Kind::Moved);
  event(w, Kind::Resized);
  EXPECT_EQ(record(), rec(1200, 800, 0, 0, 300, 200));
}

TEST_F(StoreTest, WindowSystemPlacingARestoredWindowIsNoMove) {
  write_file(record_text("main", rec(1200, 800, 120, 80, 240, 60)));
  start();
  FakeWindow& w = create_main();
  place(w, {240, 60}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  w.visible = true;

  // X11 reports the mapped frame at the origin first, then where it was put.
  w.position = {0, 0};
  event(w, Kind::Moved);
  w.position = {120, 80};
  event(w, Kind::Moved);
  EXPECT_EQ(record(), rec(1200, 800, 120, 80, 240, 60));

  // Once the window is where the restore put it, moves are the user's again.
  w.position = {300, 200};
  event(w, Kind::Moved);
  EXPECT_EQ(record(), rec(1200, 800, 300, 200, 120, 80));
}

TEST_F(StoreTest, RestoredWindowThatNeverReportsItsPlaceIsTrackedAfterAFewReports) {
  write_file(record_text("main", rec(1200, 800, 120, 80, 240, 60)));
  start();
  FakeWindow& w = create_main();
  place(w, {240, 60}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  w.visible = true;
  for (int i = 1; i <= 4; ++i) {  // the window manager keeps it elsewhere
    w.position = {i, i};
    event(w, Kind::Moved);
  }
  EXPECT_EQ(record(), rec(1200, 800, 120, 80, 240, 60));
  w.position = {500, 400};
  event(w, Kind::Moved);
  EXPECT_EQ(record(), rec(1200, 800, 500, 400, 120, 80));
}

TEST_F(StoreTest, CorrectionAfterARestoreIsTrackedAndAMaximizedWindowKeepsTheCorrectedPlace) {
  const Monitor screen = monitor_at(0, 0, 1920, 1080);
  // Saved partly off the screen's right and bottom edges.
  write_file(record_text("main", rec(1100, 700, 1500, 600, 5, 6)));
  start();
  FakeWindow& w = create_main();
  place(w, {240, 60}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  ASSERT_EQ(w.position, (PhysicalPosition{1500, 600}));

  // The keep-on-screen correction moves the window while it is still hidden; the
  // backend reports that at once. The restore lock is free again: it is tracked.
  ASSERT_TRUE(w.set_position({820, 380}));
  event(w, Kind::Moved);
  EXPECT_EQ(record(), rec(1100, 700, 820, 380, 1500, 600));

  // Shown: the window system reports its placing (the origin first, then the place).
  w.visible = true;
  w.position = {0, 0};
  event(w, Kind::Moved);
  w.position = {820, 380};
  event(w, Kind::Moved);
  EXPECT_EQ(record(), rec(1100, 700, 820, 380, 1500, 600));

  // The user maximizes and closes: the last normal place is where un-maximizing goes.
  w.maximized = true;
  event(w, Kind::StateChanged);
  w.position = {0, 0};
  w.size = {1920, 1040};
  event(w, Kind::Moved);
  event(w, Kind::Resized);
  app_->close_window("main");
  const SavedWindowState closed = rec(1100, 700, 0, 0, 820, 380, true);
  ASSERT_EQ(parse_window_state_text(read_file())->at("main"), closed);

  // Next start: back at the corrected place, at the normal size, then maximized.
  fake::reset();
  fake::set_folder_root(root_);
  start();
  FakeWindow& again = create_main();
  again.monitors = {screen};
  const auto mark = fake::journal().size();
  ASSERT_TRUE(winstate_apply_saved(*app_, again, TRACKED_WINDOW_STATE));
  EXPECT_EQ(journal_since(mark),
            (std::vector<std::string>{"main.set_position 820,380", "main.set_size 1100x700",
                                      "main.maximize"}));
  again.visible = true;
  event(again, Kind::StateChanged);
  again.position = {0, 0};
  again.size = {1920, 1040};
  event(again, Kind::Moved);
  event(again, Kind::Resized);
  EXPECT_EQ(record(), closed);
  // Un-maximized: the window returns to the corrected place, which is recorded.
  again.maximized = false;
  event(again, Kind::StateChanged);
  again.position = {820, 380};
  again.size = {1100, 700};
  event(again, Kind::Moved);
  event(again, Kind::Resized);
  EXPECT_EQ(record(), rec(1100, 700, 820, 380, 0, 0, true));
  app_->close_window("main");
  EXPECT_EQ(parse_window_state_text(read_file())->at("main"), rec(1100, 700, 820, 380, 0, 0));
}

// Maximized before the window system has reported the corrected place: the reports on
// the way there, the maximize's move and its state change come in either order, and the
// place to return to is still the corrected one.
TEST_F(StoreTest, WindowMaximizedWhileTheWindowSystemPlacesItReturnsToTheCorrectedPlace) {
  struct Case {
    const char* name;
    bool state_first;  // the state change comes before the maximize's move
    PhysicalPosition maximized_at;
  };
  const Case cases[] = {
      {"move, then state", false, {0, 0}},
      {"state, then move to the origin", true, {0, 0}},
      {"state, then move below a panel", true, {0, 24}},
      {"move below a panel, then state", false, {0, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::set_folder_root(root_);
    write_file(record_text("main", rec(1100, 700, 1500, 600, 5, 6)));
    start();
    FakeWindow& w = create_main();
    place(w, {240, 60}, {1440, 960});
    ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
    ASSERT_TRUE(w.set_position({820, 380}));  // the keep-on-screen correction, hidden
    event(w, Kind::Moved);

    w.visible = true;
    w.position = {0, 0};  // the window system's first report of the mapped window
    event(w, Kind::Moved);
    // The user maximizes before the corrected place is reported.
    if (c.state_first) {
      w.maximized = true;
      event(w, Kind::StateChanged);
      w.position = c.maximized_at;
      event(w, Kind::Moved);
    } else {
      w.position = c.maximized_at;
      event(w, Kind::Moved);
      w.maximized = true;
      event(w, Kind::StateChanged);
    }
    w.size = {1920, 1040};
    event(w, Kind::Resized);
    app_->close_window("main");
    const SavedWindowState saved = parse_window_state_text(read_file())->at("main");
    EXPECT_EQ((PhysicalPosition{saved.prev_x, saved.prev_y}), (PhysicalPosition{820, 380}));
    EXPECT_EQ((PhysicalPosition{saved.x, saved.y}), c.maximized_at);
    EXPECT_TRUE(saved.maximized);
  }
}

TEST_F(StoreTest, RestoredMaximizedWindowKeepsItsPlaceUntilUnmaximized) {
  write_file(record_text("main", rec(1600, 1000, 0, 0, 300, 200, true)));
  start();
  FakeWindow& w = create_main();
  place(w, {240, 60}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  ASSERT_TRUE(w.maximized);

  // The window system answers the restore late, and may first report the window
  // mapped but not yet maximized...
  w.maximized = false;
  event(w, Kind::StateChanged);
  w.maximized = true;
  // ...then the maximized frame lands where the window manager puts it (here a little
  // off the saved maximized place).
  w.position = {-4, -4};
  w.size = {1920, 1040};
  event(w, Kind::StateChanged);
  event(w, Kind::Moved);
  event(w, Kind::Resized);
  EXPECT_EQ(record(), rec(1600, 1000, 0, 0, 300, 200, true));

  // Closing while maximized keeps the last normal size and place.
  app_->close_window("main");
  auto saved = parse_window_state_text(read_file());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main"), rec(1600, 1000, 0, 0, 300, 200, true));
}

TEST_F(StoreTest, UnmaximizingARestoredWindowIsTrackedAgain) {
  write_file(record_text("main", rec(1600, 1000, 0, 0, 300, 200, true)));
  start();
  FakeWindow& w = create_main();
  place(w, {240, 60}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  event(w, Kind::StateChanged);
  w.position = {0, 0};  // where the window manager put the maximized window
  event(w, Kind::Moved);
  w.maximized = false;
  event(w, Kind::StateChanged);
  w.position = {300, 200};
  event(w, Kind::Moved);
  w.position = {310, 210};
  event(w, Kind::Moved);
  EXPECT_EQ(record(), rec(1600, 1000, 310, 210, 300, 200, true));
}

TEST_F(StoreTest, MinimizedAtCloseKeepsTheValuesFromBefore) {
  start();
  FakeWindow& w = create_main();
  place(w, {10, 20}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  w.minimized = true;
  w.position = {-32000, -32000};
  w.size = {0, 0};
  app_->close_window("main");
  EXPECT_EQ(parse_window_state_text(read_file())->at("main"), rec(1440, 960, 10, 20));
}

TEST_F(StoreTest, RefreshIgnoresAZeroInnerSize) {
  start();
  FakeWindow& w = create_main();
  place(w, {10, 20}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  w.size = {0, 500};
  event(w, Kind::CloseRequested);
  EXPECT_EQ(record(), rec(1440, 960, 10, 20));
}

TEST_F(StoreTest, BrokenFileLosesEveryRecordAndIsReplacedAtExit) {
  write_file(R"({"other": [1, 2, 3, 4, 0, 0, false, true, true, false], "main": {"width": -1}})");
  start();
  EXPECT_TRUE(store_->records().empty());
  FakeWindow& w = create_main();
  place(w, {10, 20}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  app_->close_window("main");
  EXPECT_EQ(read_file(), record_text("main", rec(1440, 960, 10, 20)));
}

TEST_F(StoreTest, AnythingButASmallRegularFileStartsEmptyAndIsReplacedOnlyWhenSafe) {
  namespace fs = std::filesystem;
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool replaced;
  };
  const std::string good = record_text("main", rec(1100, 700, 30, 40));
  const std::vector<Row> rows = {
      {"an empty folder", [](const fs::path& p) { fs::create_directory(p); }, true},
      {"a folder with content", [](const fs::path& p) { fs::create_directories(p / "keep"); },
       false},
#ifndef _WIN32  // special files of POSIX systems; the Windows reader has its own test
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
#endif
      {"a good record padded past 1 MiB",
       [&](const fs::path& p) {
         std::ofstream(p, std::ios::binary) << good << std::string(1u << 20, ' ');
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fake::reset();
    fs::remove_all(root_);
    fake::set_folder_root(root_);
    fs::create_directories(file_.parent_path());
    row.make(file_);
    start();
    EXPECT_TRUE(store_->records().empty());
    FakeWindow& w = create_main();
    place(w, {10, 20}, {1440, 960});
    ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
    const Status written = winstate_store_all(*app_, TRACKED_WINDOW_STATE);
    EXPECT_EQ(written.ok(), row.replaced);
    if (row.replaced) {
      EXPECT_EQ(fs::symlink_status(file_).type(), fs::file_type::regular);
      EXPECT_EQ(read_file(), record_text("main", rec(1440, 960, 10, 20)));
    } else {
      EXPECT_TRUE(fs::is_directory(file_ / "keep"));  // nothing of the user's is lost
    }
    // The folder holds nothing else: no temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file_.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
    app_->close_window("main");  // the exit save fails the same way, quietly
  }
}

TEST_F(StoreTest, RecordOfAnUnknownLabelIsWrittenBackUnchanged) {
  WindowStateRecords records{{"main", rec(1600, 1000, 120, 80)}, {"settings", rec(1, 2, 3, 4, 5, 6, true)}};
  records["settings"].decorated = false;
  write_file(write_window_state_text(records));
  start();
  FakeWindow& w = create_main();
  place(w, {120, 80}, {1600, 1000});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  app_->close_window("main");
  EXPECT_EQ(read_file(), write_window_state_text(records));
}

TEST_F(StoreTest, StoreAllOnAnEmptyStoreWritesBraces) {
  start();
  ASSERT_TRUE(winstate_store_all(*app_, TRACKED_WINDOW_STATE));
  EXPECT_EQ(read_file(), "{}");
}

TEST_F(StoreTest, FailedRefreshWritesNothing) {
  write_file("old");
  start();
  FakeWindow& w = create_main();
  place(w, {10, 20}, {1440, 960});
  w.failing = {"is_minimized"};
  EXPECT_FALSE(winstate_store_all(*app_, TRACKED_WINDOW_STATE));
  EXPECT_EQ(read_file(), "old");
}

TEST_F(StoreTest, StoreAllFromAWorkerRunsOnTheLoopWithoutDeadlock) {
  start();
  FakeWindow& w = create_main();
  place(w, {10, 20}, {1440, 960});
  ASSERT_TRUE(winstate_apply_saved(*app_, w, TRACKED_WINDOW_STATE));
  std::atomic<bool> done{false};
  Status result;
  std::thread worker([&] {
    result = winstate_store_all(*app_, TRACKED_WINDOW_STATE);
    done = true;
  });
  // The loop goes on handling the window's events while the worker waits.
  while (!done) {
    w.position.x += 1;
    event(w, Kind::Moved);
    fake::run_posted();
    std::this_thread::yield();
  }
  worker.join();
  ASSERT_TRUE(result);
  auto saved = parse_window_state_text(read_file());
  ASSERT_TRUE(saved);
  EXPECT_GT(saved->at("main").x, 10);
}

TEST_F(StoreTest, WindowsOffTheSkipListAreRestoredWhenCreatedAndDeniedOnesAreLeftAlone) {
  write_file(write_window_state_text({{"aux", rec(800, 600, 10, 20)}, {"denied", rec(1, 2, 3, 4)}}));
  auto context = std::make_shared<AppContext>();
  context->config.identifier = "com.harvane.wrel";
  WindowStateSettings settings = winstate_plugin_config();
  settings.deny.insert("denied");
  AppBuilder b = shell_new_app();
  shell_add_plugin(b, winstate_plugin(settings));
  app_ = FakeApp::create(std::move(b), context);
  ASSERT_TRUE(app_->setup());
  store_ = app_->facility<WindowStateStore>();
  for (const char* label : {"denied", "aux"}) {
    WindowOptions o;
    o.label = label;
    ASSERT_TRUE(app_->create_webview_window(o).ok());
  }
  const auto& j = fake::journal();
  // "aux" had no monitor at creation: only its size was applied, and it is tracked.
  EXPECT_NE(std::find(j.begin(), j.end(), "aux.set_size 800x600"), j.end());
  EXPECT_EQ(std::count_if(j.begin(), j.end(), [](const std::string& e) { return e.rfind("denied.", 0) == 0; }), 0);
  FakeWindow& aux = *app_->window("aux");
  aux.position = {50, 60};
  event(aux, Kind::Moved);
  FakeWindow& denied = *app_->window("denied");
  denied.position = {70, 80};
  event(denied, Kind::Moved);
  ASSERT_TRUE(winstate_store_all(*app_, TRACKED_WINDOW_STATE));
  auto saved = parse_window_state_text(read_file());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("aux"), rec(800, 600, 50, 60, 10, 20));
  EXPECT_EQ(saved->at("denied"), rec(1, 2, 3, 4));
}

TEST(CornerOnMonitor, UsesTheFullRectangleAndHalfOpenEdges) {
  const Monitor m = monitor_at(0, 0, 1920, 1080);
  EXPECT_TRUE(winstate_corner_on_monitor(rec(10, 10, 0, 0), m));
  EXPECT_TRUE(winstate_corner_on_monitor(rec(10, 10, 1919, 1079), m));
  EXPECT_FALSE(winstate_corner_on_monitor(rec(10, 10, 1920, 0), m));
  EXPECT_TRUE(winstate_corner_on_monitor(rec(10, 10, -10, -10), m));   // bottom-right at (0, 0)
  EXPECT_FALSE(winstate_corner_on_monitor(rec(10, 10, -11, -11), m));
  // Work area excluded: a corner on the task bar still counts.
  EXPECT_TRUE(winstate_corner_on_monitor(rec(10, 10, 100, 1070), m));
  // Spanning the monitor with every corner outside does not count.
  EXPECT_FALSE(winstate_corner_on_monitor(rec(4000, 4000, -100, -100), m));
  // No overflow at the ends of the ranges.
  EXPECT_FALSE(winstate_corner_on_monitor(rec(4294967295u, 4294967295u, 2147483647, 2147483647), m));
}

}  // namespace
}  // namespace veluna
