#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/context.h"

namespace veluna {
namespace {

struct BadValue {
  const char* name;
  ContextSources sources;
  const char* in_description;  // what the converter's description names
};

// One compiled-in value of each kind that its converter rejects.
std::vector<BadValue> bad_values() {
  std::vector<BadValue> v;
  ContextSources s;
  s.app_host = "bad host";  // the URL parser rejects the address
  v.push_back({"address", s, "host"});
  s = {};
  s.version_text = "0.4";  // not a semantic version
  v.push_back({"version", s, "\"0.4\""});
  s = {};
  s.sign_in_hosts[1] = "login.(example).com";  // the URL-pattern compiler rejects the group
  v.push_back({"url_pattern", s, "login.(example).com"});
  s = {};
  s.window_label = "[main";  // the glob compiler rejects the open class
  v.push_back({"window_pattern", s, "[main"});
  return v;
}

// GoogleTest's own small regex language on Windows has no bracket expressions; its
// "." stops at a line end there, as "[^\n]" does in POSIX expressions.
#if GTEST_USES_SIMPLE_RE
constexpr const char* REPORT =
    "thread 'veluna-context' \\(\\d+\\) failed at src/main:225:14:\n"
    "unexpected error value: .+\n";
#else
constexpr const char* REPORT =
    "thread 'veluna-context' \\([0-9]+\\) failed at src/main:225:14:\n"
    "unexpected error value: [^\n]+\n";
#endif

TEST(ContextFailure, FailedConversionIsReportedAndReturnsNoContext) {
  for (const BadValue& bad : bad_values()) {
    testing::internal::CaptureStderr();
    Result<AppContext> r = create_app_context(bad.sources);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok()) << bad.name;
    EXPECT_EQ(r.error().text, CONTEXT_FAILURE_TEXT) << bad.name;
    EXPECT_TRUE(testing::internal::RE::FullMatch(err, REPORT)) << bad.name << ": " << err;
    EXPECT_NE(err.find(bad.in_description), std::string::npos) << bad.name << ": " << err;
  }
}

class ContextFailureExit : public testing::TestWithParam<BadValue> {};

TEST_P(ContextFailureExit, StartUpEndsWith101AndTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ContextSources sources = GetParam().sources;
  EXPECT_EXIT(
      {
        Result<AppContext> r = create_app_context(sources);
        if (!r.ok()) exit_after_context_failure(r.error());
        std::_Exit(0);
      },
      testing::ExitedWithCode(101),
      std::string("^") + REPORT +
          "VELUNA desktop could not start: the application context could not be built\n$");
}

INSTANTIATE_TEST_SUITE_P(EachKind, ContextFailureExit, testing::ValuesIn(bad_values()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veluna
