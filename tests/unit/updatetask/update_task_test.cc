/*
 * Tests the update check from the outside in. It checks the prompt and failure texts and the
 * cutting of long feed texts. It checks the two dialogs through a fake dialog facility. It drives
 * check_for_update through an UpdateTaskSteps table whose replaced steps record their order. It
 * then runs the real updater steps against a routed fake HTTP client, a fake installer launch and
 * a process end that throws ProcessExit. fake::reset clears the shared fake state, including the
 * journal that later tests read to check the order of calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/base64.h"
#include "config/app_config.h"
#include "config/context.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_single_instance.h"
#include "updates/update_dialogs.h"
#include "updates/update_task.h"
#include "veluna/deployment.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The fixed tail that ends every prompt, after the notes and two line feeds.
const std::string kRest = "지금 업데이트할까요? 설치가 끝나면 앱이 다시 켜집니다.";

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------
// The texts.

TEST(UpdateTexts, PromptForOfferedAndRunningVersion) {
  // The three values fill, in order, the offered version, the running version and the notes.
  const std::string q = format_text(UPDATE_PROMPT_TEMPLATE, {"0.4.2", "0.4.1", "고친 점"});
  EXPECT_EQ(q, "새 버전 0.4.2이(가) 있습니다. (지금 0.4.1)\n\n고친 점\n\n" + kRest);
  // The first line of the prompt holds both versions and nothing of the notes.
  EXPECT_EQ(q.substr(0, q.find('\n')), "새 버전 0.4.2이(가) 있습니다. (지금 0.4.1)");
}

TEST(UpdateTexts, NotesStayAsTheyAre) {
  struct Case {
    const char* notes;
  } cases[] = {
      {""},                               // absent notes: four line feeds in a row
      {"첫째 줄\n둘째 줄\r\n\n셋째 줄"},  // several lines, a CR LF included
      {"{} {0} {{x}} }{ {:>5} %s %n"},    // braces and format marks are plain text
      {"  leading and trailing blanks  "},
  };
  for (const auto& c : cases) {
    const std::string q = format_text(UPDATE_PROMPT_TEMPLATE, {"0.4.2", "0.4.1", c.notes});
    EXPECT_EQ(
        q, "새 버전 0.4.2이(가) 있습니다. (지금 0.4.1)\n\n" + std::string(c.notes) + "\n\n" + kRest)
        << c.notes;
  }
  // Empty notes leave the two blank-line separators back to back, so the version line is followed
  // by four line feeds.
  EXPECT_NE(format_text(UPDATE_PROMPT_TEMPLATE, {"0.4.2", "0.4.1", ""}).find(")\n\n\n\n" + kRest),
            std::string::npos);
}

TEST(UpdateTexts, FailureNotice) {
  EXPECT_EQ(
      format_text(UPDATE_FAILURE_TEMPLATE,
                  {"`Download request failed with status: 404 Not Found`", "0.4.1"}),
      "업데이트를 끝내지 못했습니다.\n\n`Download request failed with status: 404 Not Found`\n\n"
      "지금 쓰는 0.4.1 버전은 그대로 쓸 수 있습니다. 잠시 뒤 다시 켜면 다시 시도합니다.");
  // Neither text ends with a line feed, and there is no CR.
  for (auto t : {UPDATE_PROMPT_TEMPLATE, UPDATE_FAILURE_TEMPLATE}) {
    // Only the whole templates are checked here, not the texts filled into them.
    EXPECT_NE(t.back(), '\n');
    EXPECT_EQ(t.find('\r'), std::string_view::npos);
  }
}

// ---------------------------------------------------------------------------
// How much of the feed's texts the question shows.

std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "가" (three bytes)
  // counts as one.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The limit pairs are {max_chars, max_lines}, and the ellipsis counts toward max_chars: "abcdef"
// at 5 keeps "abcd" plus the ellipsis, which makes 5. A cut at the line limit puts the ellipsis at
// the end of the last kept line, and CR LF counts as one break.
TEST(DialogText, CutTable) {
  const std::string e = "…";
  struct Case {
    std::string text;
    DialogTextLimit limit;
    std::string shown;
  } cases[] = {
      {"", {5, 1}, ""},
      {"abcde", {5, 1}, "abcde"},  // fits exactly
      {"abcdef", {5, 1}, "abcd" + e},
      {"가나다라마바", {5, 1}, "가나다라" + e},  // whole code points
      {"a\nb\nc", {100, 3}, "a\nb\nc"},
      {"a\nb\nc", {100, 2}, "a\nb" + e},
      {"abc\ndef", {4, 5}, "abc" + e},
      {"ab\r\ncd", {4, 5}, "ab" + e},  // never between CR and LF
      {"ab\r\ncd", {100, 1}, "ab" + e},
      {"a\rb", {100, 1}, "a" + e},
      {"a\vb", {100, 1}, "a" + e},
      {"a\fb", {100, 1}, "a" + e},
      {"a\u0085b", {100, 1}, "a" + e},
      {"a\u2028b", {100, 1}, "a" + e},
      {"a\u2029b", {100, 1}, "a" + e},
      {"a\tb c", {100, 1}, "a\tb c"},  // tabs and blanks end no line
      {"abc", {0, 0}, e},              // limits below 1 count as 1
      {"0.4.2-" + std::string(100, 'x'), kShownVersion, "0.4.2-" + std::string(57, 'x') + e},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_for_dialog(c.text, c.limit), c.shown) << c.text;
  }
}

TEST(DialogText, MegabytesOfNotesBecomeAReadableBeginning) {
  std::string lines;
  while (lines.size() < (4u << 20)) lines += "- 고친 점 " + std::to_string(lines.size()) + "\n";
  for (const std::string& notes : {lines, std::string(4u << 20, 'n')}) {
    const std::string shown = cut_for_dialog(notes, kShownNotes);
    ASSERT_TRUE(shown.ends_with("…"));
    const std::string kept = shown.substr(0, shown.size() - std::string("…").size());
    // What stays before the ellipsis must be an exact prefix of the notes, with nothing trimmed or
    // rewritten.
    EXPECT_TRUE(notes.starts_with(kept));
    EXPECT_LE(code_points(shown), kShownNotes.max_chars);
    // Lines are counted as line feeds plus one.
    EXPECT_LE(std::count(shown.begin(), shown.end(), '\n') + 1,
              std::ptrdiff_t(kShownNotes.max_lines));
  }
}

// ---------------------------------------------------------------------------
// The dialogs through the dialog facility.

struct DialogFixture : ::testing::Test {
  // The app builder owns the dialogs plugin after the move; dialogs_ is a borrowed pointer that
  // stays valid as long as app_ is alive.
  void SetUp() override {
    fake::reset();
    AppBuilder builder = shell_new_app();
    auto dialogs = std::make_unique<fake::FakeDialogs>();
    dialogs_ = dialogs.get();
    shell_add_plugin(builder, std::move(dialogs));
    // A fresh AppContext carries no configuration; these tests do not need it.
    app_ = fake::FakeApp::create(std::move(builder), std::make_shared<AppContext>());
  }
  fake::FakeDialogs* dialogs_ = nullptr;
  std::shared_ptr<fake::FakeApp> app_;
};

TEST_F(DialogFixture, QuestionAndNoticeCarryTitleKindLabelsAndTheWholeText) {
  struct Case {
    bool (*show)(AppHandle, std::string);
    const char* first;
    const char* second;
  } cases[] = {{ask_to_update, "업데이트", "나중에"}, {show_update_failure, "확인", "닫기"}};
  for (const auto& c : cases) {
    for (bool answer : {true, false}) {
      dialogs_->messages.clear();
      dialogs_->message_answer = answer;
      // The text holds markup and format marks that must reach the dialog unchanged. The boolean
      // result is whatever the fake's message_answer says.
      EXPECT_EQ(c.show(app_, "첫 줄\n\n<b>%s</b> {}"), answer);
      ASSERT_EQ(dialogs_->messages.size(), 1u);
      const MessageBoxRequest& r = dialogs_->messages[0];
      EXPECT_EQ(r.title, "VELUNA 업데이트");
      EXPECT_EQ(r.text, "첫 줄\n\n<b>%s</b> {}");
      EXPECT_EQ(r.kind, MessageKind::Info);
      EXPECT_EQ(r.first_button, c.first);
      EXPECT_EQ(r.second_button, c.second);
    }
  }
}

// No dialogs plugin is added, so both calls find no facility and answer false rather than failing.
TEST(UpdateDialogs, WithoutTheFacilityTheAnswerIsNo) {
  fake::reset();
  auto app = fake::FakeApp::create(shell_new_app(), std::make_shared<AppContext>());
  EXPECT_FALSE(ask_to_update(app, "q"));
  EXPECT_FALSE(show_update_failure(app, "n"));
}

// ---------------------------------------------------------------------------
// The task's steps, through replaced steps.

struct ProcessExit {
  // Thrown by the replaced install step and the fake process end, so that "the process ended" can
  // be caught as a value instead of ending the test binary.
  int code;
};

// The default offer is newer than the running version and has short notes.
UpdateOffer offer_042(std::optional<std::string> notes = "고친 점") {
  UpdateOffer o;
  o.version = "0.4.2";
  o.current_version = "0.4.1";
  o.notes = std::move(notes);
  return o;
}

// Records every step, in order; dialogs answer from `answers`.
struct Recorder {
  // Guards every vector below, because the dialog steps may run on other threads than the task.
  std::mutex mutex;
  std::vector<std::string> steps;
  std::vector<std::string> asked, notices;
  std::vector<std::thread::id> dialog_threads;
  std::vector<AppHandle> dialog_handles;
  // Each step records its name first, so a step that throws afterwards still shows in steps.
  void note(std::string s) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(s));
  }
};

// Each default is the path up to a failed install: prepare and query succeed, the user agrees, the
// state is stored, and the install returns an error. Every test changes only the fields it needs.
struct Table {
  Result<Updater> prepared = Updater{};
  Result<std::optional<UpdateOffer>> queried = std::optional<UpdateOffer>(offer_042());
  std::optional<bool> ask_answer = true;  // nullopt: the dialog ends with a fatal error
  Status stored = {};
  std::optional<Error> install_error =
      Error{"`Download request failed with status: 404 Not Found`"};
  bool blocking_pool_fails = false;
};

// The lambdas capture rec and t by reference, so both must outlive every call of the returned
// steps.
UpdateTaskSteps steps_for(Recorder& rec, const Table& t) {
  UpdateTaskSteps s;
  s.prepare = [&rec, &t](App&) -> Result<Updater> {
    rec.note("prepare");
    return t.prepared;
  };
  s.query = [&rec, &t](const Updater&) {
    rec.note("query");
    return t.queried;
  };
  s.ask = [&rec, &t](AppHandle h, std::string text) -> bool {
    rec.note("ask");
    std::lock_guard lock(rec.mutex);
    rec.asked.push_back(text);
    rec.dialog_threads.push_back(std::this_thread::get_id());
    rec.dialog_handles.push_back(h);
    // With nullopt the dialog throws instead of answering, which the task is expected to treat as
    // a "no".
    if (!t.ask_answer) throw std::runtime_error("dialog failed");
    return *t.ask_answer;
  };
  s.store_window_state = [&rec, &t](App&, WindowStateFlags flags) {
    rec.note("store " + std::to_string(static_cast<unsigned>(flags)));
    return t.stored;
  };
  s.fetch_and_install = [&rec, &t](const UpdateOffer& o) -> Error {
    rec.note("install " + o.version);
    // A successful install never returns: it ends the process, here by throwing ProcessExit{0}.
    if (!t.install_error) throw ProcessExit{0};
    return *t.install_error;
  };
  s.notify_failure = [&rec](AppHandle h, std::string text) {
    rec.note("notice");
    std::lock_guard lock(rec.mutex);
    rec.notices.push_back(text);
    rec.dialog_threads.push_back(std::this_thread::get_id());
    rec.dialog_handles.push_back(h);
    return true;
  };
  // Only when asked is run_blocking replaced; otherwise the default from UpdateTaskSteps stays.
  if (t.blocking_pool_fails) {
    s.run_blocking = [](std::function<bool()>) -> Result<bool> {
      return Error{"failed to spawn thread"};
    };
  }
  return s;
}

struct TaskFixture : ::testing::Test {
  void SetUp() override {
    fake::reset();
    app_ = fake::FakeApp::create(shell_new_app(), std::make_shared<AppContext>());
  }
  // Runs the task on this thread; the exit code when it ended the process.
  std::optional<int> run(const Table& t) {
    // check_for_update runs here synchronously; only ProcessExit is caught, so any other exception
    // fails the test.
    try {
      check_for_update(app_, steps_for(rec_, t));
    } catch (const ProcessExit& e) {
      return e.code;
    }
    return std::nullopt;
  }
  Recorder rec_;
  std::shared_ptr<fake::FakeApp> app_;
};

using Steps = std::vector<std::string>;

TEST_F(TaskFixture, SilentEnds) {
  struct Case {
    const char* what;
    Table table;
    Steps steps;
  } cases[] = {
      {"prepare fails",
       {.prepared = Error{"Updater does not have any endpoints set."}},
       {"prepare"}},
      {"query fails",
       {.queried = Error{"Could not fetch a valid release JSON from the remote"}},
       {"prepare", "query"}},
      {"no newer version", {.queried = std::optional<UpdateOffer>()}, {"prepare", "query"}},
      {"user declines", {.ask_answer = false}, {"prepare", "query", "ask"}},
      {"the question's dialog fails", {.ask_answer = std::nullopt}, {"prepare", "query", "ask"}},
      {"no thread for the question", {.blocking_pool_fails = true}, {"prepare", "query"}},
  };
  // rec_ is shared across cases, so steps and notices are cleared before each one.
  for (auto& c : cases) {
    rec_.steps.clear();
    rec_.notices.clear();
    // No case may end the process or show a failure notice.
    EXPECT_EQ(run(c.table), std::nullopt) << c.what;
    EXPECT_EQ(rec_.steps, c.steps) << c.what;
    EXPECT_TRUE(rec_.notices.empty()) << c.what;
  }
}

TEST_F(TaskFixture, ConsentStoresTheStateBeforeTheDownloadAndAFailureIsToldOnce) {
  // The outcome of storing the window state does not change the order of steps: a store error
  // neither stops the download nor adds a notice.
  for (Status stored : {Status{}, Status{Error{"cannot write"}}}) {
    rec_.steps.clear();
    rec_.notices.clear();
    Table t;
    t.stored = stored;
    EXPECT_EQ(run(t), std::nullopt);
    // 7 is the flags' numeric value as the task passes it to store_window_state.
    EXPECT_EQ(rec_.steps, (Steps{"prepare", "query", "ask", "store 7", "install 0.4.2", "notice"}));
    ASSERT_EQ(rec_.notices.size(), 1u);
    EXPECT_EQ(
        rec_.notices[0],
        "업데이트를 끝내지 못했습니다.\n\n`Download request failed with status: 404 Not Found`\n\n"
        "지금 쓰는 0.4.1 버전은 그대로 쓸 수 있습니다. 잠시 뒤 다시 켜면 다시 시도합니다.");
  }
}

TEST_F(TaskFixture, SuccessEndsTheProcessWithoutANotice) {
  EXPECT_EQ(run(Table{.install_error = std::nullopt}), 0);
  EXPECT_EQ(rec_.steps, (Steps{"prepare", "query", "ask", "store 7", "install 0.4.2"}));
  EXPECT_TRUE(rec_.notices.empty());
}

TEST_F(TaskFixture, QuestionTextAndDialogsOffTheTaskThread) {
  Table t;
  // With notes absent, the prompt has an empty notes slot, so four line feeds follow the version
  // line.
  t.queried = std::optional<UpdateOffer>(offer_042(std::nullopt));
  EXPECT_EQ(run(t), std::nullopt);
  ASSERT_EQ(rec_.asked.size(), 1u);
  EXPECT_EQ(rec_.asked[0], "새 버전 0.4.2이(가) 있습니다. (지금 0.4.1)\n\n\n\n" + kRest);
  // Two entries, one for the question and one for the failure notice from the default failing
  // install; both must come from threads other than the caller's.
  ASSERT_EQ(rec_.dialog_threads.size(), 2u);
  for (auto id : rec_.dialog_threads) EXPECT_NE(id, std::this_thread::get_id());
  for (const auto& h : rec_.dialog_handles) EXPECT_EQ(h.get(), app_.get());
}

TEST_F(TaskFixture, LongFeedTextsAreCutInTheQuestionOnly) {
  UpdateOffer offer = offer_042(std::string(4u << 20, 'n'));
  offer.version = "0.4.2-" + std::string(5000, 'a');
  Table t;
  t.queried = std::optional<UpdateOffer>(offer);
  EXPECT_EQ(run(t), std::nullopt);
  ASSERT_EQ(rec_.asked.size(), 1u);
  // The version is cut to 57 characters plus the ellipsis and the notes to 799 plus the ellipsis,
  // 800 code points.
  EXPECT_EQ(rec_.asked[0], "새 버전 0.4.2-" + std::string(57, 'a') +
                               "…이(가) 있습니다. (지금 0.4.1)\n\n" + std::string(799, 'n') +
                               "…\n\n" + kRest);
  // The updater gets the offer as the feed gave it.
  ASSERT_EQ(rec_.steps.size(), 6u);
  EXPECT_EQ(rec_.steps[4], "install " + offer.version);
}

TEST_F(TaskFixture, ALongErrorIsCutInTheNotice) {
  // An updater error can quote the feed's signature text, megabytes of it.
  Table t;
  // The cut text is "The signature " (14 characters), then 785 'A', then the ellipsis: 800 code
  // points, the same as the notes.
  t.install_error = Error{"The signature " + std::string(3u << 20, 'A') + " could not be decoded"};
  EXPECT_EQ(run(t), std::nullopt);
  ASSERT_EQ(rec_.notices.size(), 1u);
  EXPECT_EQ(rec_.notices[0], "업데이트를 끝내지 못했습니다.\n\nThe signature " +
                                 std::string(785, 'A') +
                                 "…\n\n지금 쓰는 0.4.1 버전은 그대로 쓸 수 있습니다. 잠시 뒤 다시 "
                                 "켜면 다시 시도합니다.");
}

TEST_F(TaskFixture, FailureNoticeAnswerAndItsDialogFailureAreIgnored) {
  Table t;
  auto steps = steps_for(rec_, t);
  // This notifier records itself and then throws. The task must swallow this, or the call below
  // would throw out of the test.
  steps.notify_failure = [this](AppHandle, std::string) -> bool {
    rec_.note("notice");
    throw std::runtime_error("dialog failed");
  };
  check_for_update(app_, steps);
  EXPECT_EQ(rec_.steps.back(), "notice");
}

// ---------------------------------------------------------------------------
// The task with the real updater and dialogs against fakes of the network, the
// installer start, the process end and the dialog facility.

class TempDir {
 public:
  // Draws random names until create_directory makes a new folder or reports an error; an existing
  // name returns false with no error and leads to another try.
  TempDir() {
    std::mt19937_64 random{std::random_device{}()};
    for (;;) {
      path_ = fs::temp_directory_path() / ("veluna-updatetask-" + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(path_, ec) || ec) break;
    }
  }
  // remove_all with an error code, so a cleanup failure does not throw from the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class RoutedClient final : public HttpClient {
 public:
  explicit RoutedClient(std::map<std::string, std::pair<int, std::string>> routes)
      : routes_(std::move(routes)) {}
  Result<HttpResponse> get(const HttpRequest& request) override {
    // Drops the query string, so a request matches its route whatever parameters the updater
    // appends.
    std::string url = request.url.substr(0, request.url.find('?'));
    auto it = routes_.find(url);
    // Status -1: memory runs out while the body arrives.
    if (it != routes_.end() && it->second.first == -1) throw std::bad_alloc();
    HttpResponse r;
    // An unknown address answers 404 with the body "not found".
    r.status = it == routes_.end() ? 404 : it->second.first;
    std::string body = it == routes_.end() ? "not found" : it->second.second;
    r.content_length = body.size();
    // A streaming request gets the whole body in a single call, and a failing sink shows up as
    // body_error rather than a failed request.
    if (request.on_body) {
      if (Status st = request.on_body(body); !st) r.body_error = st.error();
    } else {
      r.body = std::move(body);
    }
    // Progress is reported once, as the whole body out of a total of the same size.
    if (request.on_chunk) request.on_chunk(*r.content_length, r.content_length);
    return r;
  }

 private:
  std::map<std::string, std::pair<int, std::string>> routes_;
};

struct RealUpdaterFixture : ::testing::Test {
  void SetUp() override {
    fake::reset();
    fake::reset_instance_guard();
    // The first argument is the program itself; the remaining ones are expected to reappear after
    // "/ARGS" when the installer is launched.
    fake::instance_guard().args = {"/opt/veluna/veluna", "--flag", "a b"};
    AppBuilder builder = shell_new_app();
    auto dialogs = std::make_unique<fake::FakeDialogs>();
    dialogs_ = dialogs.get();
    shell_add_plugin(builder, std::move(dialogs));
    auto context = std::make_shared<AppContext>();
    // The config gets the host and the test public key, base64 encoded; prepare_updater relies on
    // them.
    auto config = build_application_config(
        APP_HOST, base64_encode(read_file(fs::path(VELUNA_KEYS_FIXTURES) / "test.pub")));
    auto package = build_package_metadata(VERSION_TEXT);
    ASSERT_TRUE(config.ok() && package.ok());
    context->config = std::move(config).value();
    context->package = std::move(package).value();
    app_ = fake::FakeApp::create(std::move(builder), context);
  }

  // The real steps, with the updater's outside world replaced.
  UpdateTaskSteps steps(std::map<std::string, std::pair<int, std::string>> routes) {
    UpdateTaskSteps s;
    // Wraps the real prepare_updater and replaces only its outside world: the HTTP client, the
    // installer launch, the process exit and the temp folder.
    s.prepare = [this, routes](App& app) -> Result<Updater> {
      auto u = prepare_updater(app);
      if (!u) return u;
      u->env.make_client = [routes](const HttpClientOptions&) {
        return std::make_unique<RoutedClient>(routes);
      };
      u->env.launch = [this](const InstallerLaunch& l) {
        fake::journal().push_back("launch");
        launched_ = l;
        return Status{};
      };
      // Ending the process throws ProcessExit{0}, which the test catches as the exit code.
      u->env.exit_process = [] { throw ProcessExit{0}; };
      u->env.temp_root = tmp_.path();
      // The original hook is still called, after the journal entry, so the journal shows when
      // before_exit ran relative to the launch.
      u->before_exit = [hook = u->before_exit] {
        fake::journal().push_back("before exit");
        hook();
      };
      return u;
    };
    s.store_window_state = [](App&, WindowStateFlags) {
      fake::journal().push_back("store");
      return Status{};
    };
    return s;
  }

  std::string feed(const std::string& package_url) const {
    std::string sig = base64_encode(read_file(fs::path(VELUNA_UPDATES_FIXTURES) / "good.minisig"));
    // The version carries a leading "v" and the notes carry braces; the prompt below expects
    // "0.4.2" and the notes left exactly as given.
    return json{
        {"version", "v0.4.2"}, {"notes", "n {} 1\nn 2"}, {"url", package_url}, {"signature", sig}}
        .dump();
  }
  std::string feed_url() const {
    return "https://" + std::string(APP_HOST) + "/downloads/latest.json";
  }
  std::string package_url() const {
    return "https://" + std::string(APP_HOST) + "/downloads/VELUNA-0.4.2.exe";
  }

  // Each test gets its own temp folder, removed when the fixture is destroyed.
  TempDir tmp_;
  fake::FakeDialogs* dialogs_ = nullptr;
  std::shared_ptr<fake::FakeApp> app_;
  std::optional<InstallerLaunch> launched_;
};

TEST_F(RealUpdaterFixture, ConsentInstallsAndEndsWithExitCode0) {
  dialogs_->message_answer = true;
  std::optional<int> exit_code;
  try {
    check_for_update(
        app_, steps({{feed_url(), {200, feed(package_url())}},
                     {package_url(),
                      {200, read_file(fs::path(VELUNA_UPDATES_FIXTURES) / "package.exe")}}}));
  } catch (const ProcessExit& e) {
    exit_code = e.code;
  }
  EXPECT_EQ(exit_code, 0);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0].text,
            "새 버전 0.4.2이(가) 있습니다. (지금 0.4.1)\n\nn {} 1\nn 2\n\n" + kRest);
  std::vector<std::string> order;
  // Only the entries these tests care about are kept; other fake calls are ignored.
  for (const auto& j : fake::journal())
    if (j == "store" || j == "before exit" || j == "launch" || j.rfind("message_box", 0) == 0)
      order.push_back(j);
  // The window state is stored and before_exit runs before the installer is launched.
  EXPECT_EQ(order, (std::vector<std::string>{"message_box VELUNA 업데이트", "store", "before exit",
                                             "launch"}));
  ASSERT_TRUE(launched_.has_value());
  // The downloaded package is launched under a new file name, VELUNA-0.4.2-installer.exe.
  EXPECT_EQ(launched_->command.filename(), "VELUNA-0.4.2-installer.exe");
  EXPECT_EQ(launched_->arguments,
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--flag", "a b"}));
}

TEST_F(RealUpdaterFixture, MissingPackageShowsTheNoticeOnce) {
  dialogs_->message_answer = true;
  // No route exists for the package, so RoutedClient answers 404 and the updater's error text is
  // quoted in the notice.
  check_for_update(app_, steps({{feed_url(), {200, feed(package_url())}}}));
  ASSERT_EQ(dialogs_->messages.size(), 2u);
  const MessageBoxRequest& notice = dialogs_->messages[1];
  EXPECT_EQ(notice.title, "VELUNA 업데이트");
  EXPECT_EQ(notice.first_button, "확인");
  EXPECT_EQ(
      notice.text,
      "업데이트를 끝내지 못했습니다.\n\n`Download request failed with status: 404 Not Found`\n\n"
      "지금 쓰는 0.4.1 버전은 그대로 쓸 수 있습니다. 잠시 뒤 다시 켜면 다시 시도합니다.");
  EXPECT_FALSE(launched_.has_value());
}

TEST_F(RealUpdaterFixture, MemoryRunningOutShowsTheNotice) {
  dialogs_->message_answer = true;
  check_for_update(app_,
                   steps({{feed_url(), {200, feed(package_url())}}, {package_url(), {-1, ""}}}));
  ASSERT_EQ(dialogs_->messages.size(), 2u);
  EXPECT_EQ(dialogs_->messages[1].text,
            "업데이트를 끝내지 못했습니다.\n\nout of memory\n\n"
            "지금 쓰는 0.4.1 버전은 그대로 쓸 수 있습니다. 잠시 뒤 다시 켜면 다시 시도합니다.");
  EXPECT_FALSE(launched_.has_value());
}

TEST_F(RealUpdaterFixture, RefusalDownloadsNothing) {
  dialogs_->message_answer = false;
  check_for_update(app_, steps({{feed_url(), {200, feed(package_url())}}}));
  EXPECT_EQ(dialogs_->messages.size(), 1u);
  // A refusal must not store the window state, so no download is prepared.
  for (const auto& j : fake::journal()) EXPECT_NE(j, "store");
}

TEST_F(RealUpdaterFixture, NoUpdateSectionEndsSilently) {
  // The context has a package version but no config, so prepare_updater fails.
  auto context = std::make_shared<AppContext>(AppContext{});
  context->package.version = parse_version("0.4.1").value();
  auto app = fake::FakeApp::create(shell_new_app(), context);
  EXPECT_FALSE(prepare_updater(*app).ok());
  // Without replaced steps, check_for_update uses its real steps and must end without a dialog or
  // an exception.
  check_for_update(app);  // the real steps: nothing to prepare, nothing shown
}

}  // namespace
}  // namespace veluna
