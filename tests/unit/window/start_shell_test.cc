/*
 * Exercises run_shell, which creates the context, builds the app and runs the event loop, and also
 * checks the builder from assemble_shell. run() wraps the build and loop callbacks to log which of
 * them ran, and it captures stderr. Each case can then check the exit code, the exact error text
 * and how far the start got. Each failure shown before the loop ends with 101 and one stderr line;
 * otherwise the loop's own code is returned with nothing printed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "downloads/download_state.h"
#include "fakes/fake_shell.h"
#include "main/start_shell.h"

namespace veluna {
namespace {

std::vector<std::string> plugin_names(const App& app) {
  std::vector<std::string> names;
  for (const auto& p : app.plugins()) names.emplace_back(p->name());
  return names;
}

TEST(StartShell, AssemblesStateHandlerFacilitiesAndHook) {
  fake::reset();
  AppBuilder builder = assemble_shell();
  EXPECT_NE(builder.states.find<DownloadState>(), nullptr);
  EXPECT_TRUE(static_cast<bool>(builder.command_handler));
  EXPECT_TRUE(static_cast<bool>(builder.setup_hook));
  auto app = fake::FakeApp::create(std::move(builder));
  // The exact facility order is asserted, with single-instance first.
  EXPECT_EQ(plugin_names(*app), (std::vector<std::string>{"single-instance", "opener", "updater",
                                                          "dialog", "window-state"}));
  DownloadState* state = app->state<DownloadState>();
  ASSERT_NE(state, nullptr);
  // lock() must succeed, and the download folder starts unset.
  EXPECT_FALSE(state->folder.lock().value().has_value());
}

struct StartRun {
  int code = -1;
  std::string err;
  std::vector<std::string> steps;
};

StartRun run(ShellStartup startup) {
  StartRun r;
  auto build = startup.build_app;
  // The original callbacks are copied into build and loop first so that each wrapper calls them
  // and not itself. Capturing r by reference holds because run_shell returns before r is returned.
  startup.build_app = [&r, build](AppBuilder b, AppContext c) {
    r.steps.push_back("build");
    return build(std::move(b), std::move(c));
  };
  auto loop = startup.run_loop;
  startup.run_loop = [&r, loop](const AppHandle& app) {
    r.steps.push_back("loop");
    return loop(app);
  };
  testing::internal::CaptureStderr();
  r.code = run_shell(startup);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

ShellStartup fake_startup() {
  ShellStartup s;
  s.build_app = [](AppBuilder b, AppContext c) -> Result<AppHandle> {
    return AppHandle(
        fake::FakeApp::create(std::move(b), std::make_shared<const AppContext>(std::move(c))));
  };
  s.run_loop = [](const AppHandle&) { return 0; };
  return s;
}

TEST(StartShell, ExitCodesAndTexts) {
  fake::reset();
  {
    ShellStartup s = fake_startup();
    // A context failure's text is printed after the thread-stack message, and neither build nor
    // loop runs.
    s.create_context = [] {
      return Result<AppContext>(Error{"Resource temporarily unavailable (os error 11)"});
    };
    StartRun r = run(s);
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err,
              "unable to create thread with 8MiB stack: Resource temporarily unavailable "
              "(os error 11)\n");
    EXPECT_TRUE(r.steps.empty());
  }
  {
    ShellStartup s = fake_startup();
    // CONTEXT_FAILURE_TEXT is printed as it stands, with only a newline added.
    s.create_context = [] { return Result<AppContext>(Error{std::string(CONTEXT_FAILURE_TEXT)}); };
    StartRun r = run(s);
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err, std::string(CONTEXT_FAILURE_TEXT) + "\n");
    EXPECT_TRUE(r.steps.empty());
  }
  {
    ShellStartup s = fake_startup();
    // A build error gets the could-not-start prefix and the loop never runs, so steps holds only
    // "build".
    s.build_app = [](AppBuilder, AppContext) -> Result<AppHandle> {
      return Error{"cannot open the display"};
    };
    StartRun r = run(s);
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err, "VELUNA desktop could not start: cannot open the display\n");
    EXPECT_EQ(r.steps, std::vector<std::string>{"build"});
  }
  // The loop's code is passed through unchanged, nonzero included, with nothing on stderr.
  for (int loop_code : {0, 3}) {
    ShellStartup s = fake_startup();
    s.run_loop = [loop_code](const AppHandle&) { return loop_code; };
    StartRun r = run(s);
    EXPECT_EQ(r.code, loop_code);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.steps, (std::vector<std::string>{"build", "loop"}));
  }
}

// A setup hook error also ends with 101; the test checks only that the text is contained, not the
// whole line.
TEST(StartShell, FailedSetUpHookEndsWith101) {
  fake::reset();
  ShellStartup s;  // the fake shell's own build and loop
  s.build_app = [](AppBuilder b, AppContext c) {
    b.setup_hook = [](App&) -> Status { return Error{"window main could not be built"}; };
    return shell_build_app(std::move(b), std::move(c));
  };
  StartRun r = run(s);
  EXPECT_EQ(r.code, 101);
  EXPECT_NE(r.err.find("window main could not be built"), std::string::npos) << r.err;
}

TEST(StartShell, FailedFacilitySetUpFailsTheBuild) {
  fake::reset();
  struct Refusing : Plugin {
    std::string_view name() const override { return "refusing"; }
    Status setup(App&) override { return Error{"the update section does not fit"}; }
  };
  ShellStartup s;
  s.build_app = [](AppBuilder b, AppContext c) {
    // Inserted at the front so that its failing setup runs before any other facility; its error
    // reaches stderr unchanged after the prefix.
    b.plugins.insert(b.plugins.begin(), std::make_unique<Refusing>());
    return shell_build_app(std::move(b), std::move(c));
  };
  s.run_loop = [](const AppHandle&) { return 0; };
  StartRun r = run(s);
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.err, "VELUNA desktop could not start: the update section does not fit\n");
}

TEST(StartShell, UpdateSectionThatDoesNotFitFailsTheBuild) {
  using nlohmann::json;
  struct Case {
    const char* what;
    std::function<void(std::unordered_map<std::string, json>&)> change;
    std::string cause;
  };
  // Each case alters the updater section of the real context before the build. The build must then
  // fail with the facility error naming updater, and the loop must not run. For example, setting
  // channel to "beta" yields "unknown field `channel`".
  const std::vector<Case> cases = {
      {"http endpoint",
       [](auto& s) { s["updater"]["endpoints"] = json::array({"http://example.org/latest.json"}); },
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"unknown value", [](auto& s) { s["updater"]["channel"] = "beta"; },
       "unknown field `channel`"},
      {"wrong type", [](auto& s) { s["updater"]["allowDowngrades"] = "yes"; },
       "invalid type for `allowDowngrades`, expected a boolean"},
      {"no section", [](auto& s) { s.erase("updater"); },
       "invalid type for `updater`, expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    ShellStartup s;  // the fake shell's own build, with every facility
    // c is captured by reference; run finishes inside this iteration, so the lambda never outlives
    // the case.
    s.create_context = [&c] {
      auto context = create_app_context();
      // The change applies only when context creation succeeded; a failed context is returned
      // untouched.
      if (context) c.change(context->config.plugin_config);
      return context;
    };
    s.run_loop = [](const AppHandle&) { return 0; };
    StartRun r = run(s);
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err,
              "VELUNA desktop could not start: invalid settings of the facility `updater`: " +
                  c.cause + "\n");
    EXPECT_EQ(r.steps, std::vector<std::string>{"build"});
  }
  // The compiled-in section fits.
  fake::reset();
  ShellStartup s;
  s.run_loop = [](const AppHandle&) { return 0; };
  StartRun r = run(s);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.steps, (std::vector<std::string>{"build", "loop"}));
}

}  // namespace
}  // namespace veluna
