/*
 * Checks how installer launches are formed for Windows, on any platform: NSIS and MSI parameter
 * strings, the quoting of each argument, the texts for failed launch codes, and the running
 * executable's path. Two local parsers model how Windows splits a command line and how msiexec
 * reads a quoted property. Most tests pass the built string back through these parsers to prove
 * each original argument survives. A launch's argument list and its parameter string must agree:
 * the list is exactly what the string splits into.
 */
#include <gtest/gtest.h>

#include "platform/installer.h"
#include "test_support.h"
#include "updates/installer_params.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using namespace veluna::testing;
using Args = std::vector<std::string>;

// How Windows splits a command line into arguments (CommandLineToArgvW),
// including its handling of runs of double quotes.
Args split_windows_command_line(const std::string& s) {
  Args out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  // The program name: up to the closing quote, or to white space.
  std::string prog;
  // A quoted program name ends at the next quote with no escaping; backslashes inside it are kept
  // as they are.
  if (i < n && s[i] == '"') {
    for (++i; i < n && s[i] != '"'; ++i) prog += s[i];
    if (i < n) ++i;
  } else {
    for (; i < n && s[i] != ' ' && s[i] != '\t'; ++i) prog += s[i];
  }
  out.push_back(prog);
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::string cur;
  bool started = false;
  // qcount counts quotes in the current run, with 0 meaning outside quotes and 1 inside; bcount is
  // the run of backslashes just read.
  int qcount = 0;
  std::size_t bcount = 0;
  while (i < n) {
    const char c = s[i];
    // A blank ends the argument only outside quotes; a run of blanks counts as one separator and
    // makes no empty argument.
    if ((c == ' ' || c == '\t') && qcount == 0) {
      out.push_back(cur);
      cur.clear();
      started = false;
      bcount = 0;
      while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
      continue;
    }
    started = true;
    if (c == '\\') {
      cur += c;
      ++bcount;
      ++i;
    } else if (c == '"') {
      // Before a quote, 2n backslashes give n and the quote toggles quoting, while 2n+1 give n and
      // a literal quote. For a\\\"b the run is three backslashes, so one stays and a quote
      // follows, giving a\"b.
      if (bcount % 2 == 0) {
        cur.erase(cur.size() - bcount / 2);
        ++qcount;
      } else {
        cur.erase(cur.size() - bcount / 2 - 1);
        cur += '"';
      }
      ++i;
      bcount = 0;
      // Further quotes in the same run: each time the count reaches 3, a literal quote is added
      // and the count resets. For "a""b", the second quote brings the count to 2 and the third
      // makes it 3, adding one quote, so the result is a"b.
      while (i < n && s[i] == '"') {
        if (++qcount == 3) {
          cur += '"';
          qcount = 0;
        }
        ++i;
      }
      // A count of 2 means quoting opened and closed again, so reading continues outside quotes.
      if (qcount == 2) qcount = 0;
    } else {
      cur += c;
      bcount = 0;
      ++i;
    }
  }
  // Trailing blanks add nothing, but a lone "" sets started and so yields an empty argument.
  if (started) out.push_back(cur);
  return out;
}

// Prefixes a dummy program name so the first parameter is split by the argument rules rather than
// the program-name rule, then drops that name.
Args params_of(const std::string& parameters) {
  Args all = split_windows_command_line("prog " + parameters);
  return Args(all.begin() + 1, all.end());
}

TEST(WindowsSplitting, ReferenceCases) {
  EXPECT_EQ(params_of(R"(a "b c" d)"), (Args{"a", "b c", "d"}));
  EXPECT_EQ(params_of(R"(a\\\"b "c\\" "")"), (Args{R"(a\"b)", "c\\", ""}));
  EXPECT_EQ(params_of(R"("a""b")"), (Args{"a\"b"}));
}

TEST(NsisParameters, ArgumentForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {"/flag", R"("/flag")"},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(say "hi there")", R"("say \"hi there\"")"},
  };
  for (const auto& [arg, formed] : cases) EXPECT_EQ(nsis_argument(arg), formed) << arg;
}

TEST(NsisParameters, TableAndRoundTrip) {
  const Args own = {"--url=https://h/a?b=1&c=2",
                    "",
                    "a b",
                    "/slash",
                    R"(C:\my dir\)",
                    R"(q"uote)",
                    R"(back\"slash)",
                    "trail\\\\",
                    "한글 인자",
                    "tab\tx"};
  struct Case {
    InstallMode mode;
    bool relaunch;
    Args installer_args;
    Args own;
    const char* parameters;  // null: checked by the round trip only
    // The flags that lead the list for this mode and relaunch choice.
    Args fixed_front;
  } cases[] = {
      {InstallMode::Passive, true, {}, {}, "/P /UPDATE /R /ARGS", {"/P", "/UPDATE", "/R", "/ARGS"}},
      {InstallMode::Quiet, true, {}, {}, "/S /UPDATE /R /ARGS", {"/S", "/UPDATE", "/R", "/ARGS"}},
      {InstallMode::BasicUi, true, {}, {}, "/UPDATE /ARGS", {"/UPDATE", "/ARGS"}},
      {InstallMode::Passive, false, {}, {"x"}, "/P /UPDATE", {"/P", "/UPDATE"}},
      {InstallMode::Passive,
       true,
       {"/D=C:\\Apps"},
       {"--x", "a b"},
       R"(/P /UPDATE /R /ARGS --x "a b" /D=C:\Apps)",
       {"/P", "/UPDATE", "/R", "/ARGS"}},
      {InstallMode::Passive, true, {}, own, nullptr, {"/P", "/UPDATE", "/R", "/ARGS"}},
  };
  for (const auto& c : cases) {
    // With relaunch false, /R and /ARGS are absent and the program's own arguments are dropped;
    // BasicUi gets neither /P, /S nor /R.
    WindowsUpdateSettings w{c.mode, c.installer_args};
    const auto launch =
        nsis_installer_launch("C:\\T\\VELUNA-0.4.2-installer.exe", w, c.own, c.relaunch);
    EXPECT_EQ(launch.command, fs::path("C:\\T\\VELUNA-0.4.2-installer.exe"));
    if (c.parameters) {
      EXPECT_EQ(launch.parameters, c.parameters);
    }
    // Expected order: mode flags, then the program's own arguments only when relaunching, then the
    // configured installer arguments last.
    Args expected = c.fixed_front;
    if (c.relaunch) expected.insert(expected.end(), c.own.begin(), c.own.end());
    expected.insert(expected.end(), c.installer_args.begin(), c.installer_args.end());
    EXPECT_EQ(launch.arguments, expected);
    // Splitting the parameter string as Windows would must give back exactly the argument list,
    // including blanks, quotes, trailing backslashes and Korean text.
    EXPECT_EQ(params_of(launch.parameters), expected) << launch.parameters;
  }
}

TEST(MsiParameters, LaunchArgumentForm) {
  // An argument without blanks stays as it is. One with a blank is wrapped in doubled quotes: the
  // quotes start after the = when the argument begins with a dash (--name=""a b""), and go around
  // the whole argument when it does not (""x=a b""). Each inner quote becomes four.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"--k=v", "--k=v"},
      {"a b", R"(""a b"")"},
      {"--name=a b", R"(--name=""a b"")"},
      {"-x=1 2=3", R"(-x=""1 2=3"")"},
      {"x=a b", R"(""x=a b"")"},
      {R"(say "hi")", R"(""say """"hi"""""")"},
      {R"(q"x)", R"(""q""""x"")"},
  };
  for (const auto& [arg, formed] : cases) EXPECT_EQ(msi_launch_argument(arg), formed) << arg;
}

// msiexec's reading of PROPERTY="value": blanks inside quotes kept, "" is one quote.
Args split_msiexec(const std::string& s) {
  Args out;
  std::string cur;
  bool quoted = false, started = false;
  // Splits only on spaces outside quotes and keeps the quotes in the token; a doubled quote
  // toggles twice and so leaves the quoting state unchanged.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ' && !quoted) {
      if (started) out.push_back(cur);
      cur.clear();
      started = false;
      continue;
    }
    started = true;
    if (c == '"') quoted = !quoted;
    cur += c;
  }
  if (started) out.push_back(cur);
  return out;
}

std::string msi_property_value(const std::string& token) {
  // Without an =, find gives npos and npos + 1 wraps to 0, so the whole token is taken as the
  // value.
  const auto eq = token.find('=');
  std::string v = token.substr(eq + 1);
  // One pair of outer quotes is dropped and each "" inside collapses to one quote; for
  // LAUNCHAPPARGS="--flag ""a b""" the value is --flag "a b".
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += v[i];
    if (v[i] == '"' && i + 1 < v.size() && v[i + 1] == '"') ++i;
  }
  return out;
}

TEST(MsiParameters, TableAndRoundTrip) {
  const std::string package =
      R"(C:\Users\Kim Lee\AppData\Local\Temp\VELUNA-0.4.2-updater-Ab12Cd\VELUNA-0.4.2-installer.msi)";
  WindowsUpdateSettings passive{InstallMode::Passive, {}};
  // The fourth argument is the Windows folder, and msiexec is taken from its System32; with
  // nullopt, below, only the bare name is used.
  auto launch =
      msi_installer_launch(package, passive, {"--flag", "a b"}, std::string("C:\\Windows"));
  EXPECT_EQ(launch.command, fs::path("C:\\Windows\\System32\\msiexec.exe"));
  EXPECT_EQ(launch.parameters,
            "/i \"" + package +
                R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--flag ""a b""")");
  // The package path stays one argument although the user folder holds a blank.
  EXPECT_EQ(params_of(launch.parameters)[1], package);

  EXPECT_EQ(msi_installer_launch(package, passive, {}, std::nullopt).command,
            fs::path("msiexec.exe"));
  // A system folder with Korean in its name is that folder, read as UTF-8.
  EXPECT_EQ(msi_installer_launch(package, passive, {},
                                 std::string("D:\\\xEC\x9C\x88\xEB\x8F\x84\xEC\x9A\xB0"))
                .command,
            fs::path(u8"D:\\윈도우\\System32\\msiexec.exe"));
  struct Mode {
    InstallMode mode;
    const char* arg;
  } modes[] = {{InstallMode::Passive, "/passive"},
               {InstallMode::Quiet, "/quiet"},
               {InstallMode::BasicUi, "/qb+"}};
  for (const auto& m : modes) {
    // Configured installer arguments go after /promptrestart and before the relaunch properties;
    // each mode maps to its own msiexec switch.
    WindowsUpdateSettings w{m.mode, {"REBOOT=ReallySuppress"}};
    auto l = msi_installer_launch("C:\\p.msi", w, {}, std::nullopt);
    EXPECT_EQ(l.parameters,
              std::string(R"(/i "C:\p.msi" )") + m.arg +
                  R"( /promptrestart REBOOT=ReallySuppress AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  }
  // With relaunch false, the AUTOLAUNCHAPP and LAUNCHAPPARGS properties are left out and the own
  // argument x is dropped.
  EXPECT_EQ(msi_installer_launch("C:\\p.msi", passive, {"x"}, std::nullopt, false).parameters,
            R"(/i "C:\p.msi" /passive /promptrestart)");

  // The program's arguments survive msiexec's property quoting and then the
  // relaunched program's own command-line splitting.
  const Args own_sets[] = {
      {}, {"plain"}, {"--flag", "a b"}, {"--name=Kim Lee", "x=a b", "-k=v"}, {R"(say "hi")"}};
  for (const auto& own : own_sets) {
    auto l = msi_installer_launch(package, passive, own, std::nullopt);
    const Args tokens = split_msiexec(l.parameters);
    // The six tokens are /i, the quoted package, the mode switch, /promptrestart and the two
    // properties; the blank in the user folder must not split the package token.
    ASSERT_EQ(tokens.size(), 6u) << l.parameters;
    EXPECT_EQ(tokens[0], "/i");
    EXPECT_EQ(tokens[4], "AUTOLAUNCHAPP=True");
    ASSERT_EQ(tokens[5].rfind("LAUNCHAPPARGS=", 0), 0u);
    // The property value, split by Windows rules, must equal the original list; with no arguments,
    // LAUNCHAPPARGS="" gives an empty value and so an empty list.
    EXPECT_EQ(params_of(msi_property_value(tokens[5])), own) << tokens[5];
  }
}

TEST(LaunchResult, TextsPerCode) {
  const auto message = [](std::int64_t code) { return "message " + std::to_string(code); };
  // Codes up to 32 are failures. Codes 2, 3, 5, 8 and 11 use the system message plus the code; 0
  // and some others get fixed texts; the remaining listed codes name ShellExecuteW and the code.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "the system is out of memory or resources"},
      {2, "message 2 (os error 2)"},
      {3, "message 3 (os error 3)"},
      {5, "message 5 (os error 5)"},
      {8, "message 8 (os error 8)"},
      {11, "message 11 (os error 11)"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {4, "ShellExecuteW failed with code 4"},
      {12, "ShellExecuteW failed with code 12"},
  };
  for (const auto& [code, text] : cases) {
    auto t = installer_launch_error_text(code, message);
    ASSERT_TRUE(t.has_value()) << code;
    EXPECT_EQ(*t, text);
  }
  // Codes above 32, such as 33 and 42, give no text, since ShellExecuteW returns those on success.
  EXPECT_FALSE(installer_launch_error_text(33, message).has_value());
  EXPECT_FALSE(installer_launch_error_text(42, message).has_value());
}

TEST(CurrentExecutable, HasAFolder) {
  auto p = current_executable_path();
  ASSERT_TRUE(p.ok()) << p.error().text;
  EXPECT_TRUE(p->has_parent_path());
  // The path ends in this test binary's own name.
  EXPECT_EQ(p->stem(), "updates_unit_tests");
}

}  // namespace
}  // namespace veluna
