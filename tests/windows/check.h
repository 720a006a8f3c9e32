// A minimal check for the Windows test programs (no test framework is cross-built):
// CHECK prints the failed condition and counts it; the program's exit code is the
// number of failures.
#pragma once

#include <cstdio>
#include <string>

namespace veluna::wintest {

// A function-local static gives every file that includes this header one shared count, which
// starts at zero.
inline int& failures() {
  static int n = 0;
  return n;
}

// The flush makes the message appear even if the program ends abruptly afterwards.
inline void fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  ++failures();
}

// Returns 1 when any check failed and 0 otherwise.
inline int finish(const char* name) {
  std::printf("%s: %s (%d failed)\n", name, failures() ? "FAILED" : "ok", failures());
  return failures() ? 1 : 0;
}

}  // namespace veluna::wintest

#define CHECK(cond)                                                         \
  do {                                                                      \
    if (!(cond)) ::veluna::wintest::fail(__FILE__, __LINE__, #cond);        \
  } while (0)

// Each argument is bound once to a const reference, so an expression with side effects runs only
// once. For example, CHECK_EQ(x, 2) with x at 1 reports "x == 2 (1 vs 2)".
#define CHECK_EQ(a, b)                                                                         \
  do {                                                                                         \
    const auto& check_a_ = (a);                                                                \
    const auto& check_b_ = (b);                                                                \
    if (!(check_a_ == check_b_))                                                               \
      ::veluna::wintest::fail(__FILE__, __LINE__,                                              \
                              std::string(#a " == " #b " (") + ::veluna::wintest::show(check_a_) + \
                                  " vs " + ::veluna::wintest::show(check_b_) + ")");           \
  } while (0)

namespace veluna::wintest {
// Strings are shown in quotes, so an empty string still appears as a visible "".
inline std::string show(const std::string& s) { return "\"" + s + "\""; }
inline std::string show(const char* s) { return "\"" + std::string(s) + "\""; }
template <class T>
std::string show(const T& v) {
  // Types that std::to_string cannot take, such as containers, print as "?".
  if constexpr (requires { std::to_string(v); }) {
    return std::to_string(v);
  } else {
    return "?";
  }
}
}  // namespace veluna::wintest
