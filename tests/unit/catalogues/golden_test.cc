// The whole manifest map against its reviewed text form. To accept a deliberate
// change, run with VELUNA_UPDATE_GOLDEN=1 and review the file's diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/manifest.h"
#include "unit/catalogues/manifest_dump.h"

namespace veluna {
namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline, so a trailing newline gives no empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Line diff by longest common subsequence: "-" expected only, "+" actual only.
std::string line_diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const size_t n = a.size(), m = b.size();
  // lcs[i][j] is the length of the longest common subsequence of a[i..] and b[j..]. The extra row
  // and column stand for empty suffixes and stay 0.
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::string out;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      out += "- " + a[i++] + "\n";
    } else {
      out += "+ " + b[j++] + "\n";
    }
  }
  return out;
}

TEST(ManifestGolden, DumpMatchesReviewedFile) {
  const std::string actual = testing::dump_manifest_map(build_manifest_map());
  // When the variable starts with '1', the built text replaces the golden file and the test is
  // skipped instead of compared.
  if (const char* update = std::getenv("VELUNA_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(VELUNA_MANIFEST_GOLDEN, std::ios::binary) << actual;
    GTEST_SKIP() << "rewrote " << VELUNA_MANIFEST_GOLDEN;
  }
  std::ifstream in(VELUNA_MANIFEST_GOLDEN, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << VELUNA_MANIFEST_GOLDEN;
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() != actual) {
    ADD_FAILURE() << "manifest map differs from " << VELUNA_MANIFEST_GOLDEN
                  << " (- golden, + built):\n"
                  << line_diff(split_lines(expected.str()), split_lines(actual));
  }
}

TEST(ManifestGolden, DiffNamesMissingAndExtraLines) {
  // Trace: a matches. At b against x, both branches keep one more match, so the tie gives - b. At
  // c against x, only skipping x keeps c, so + x. c then matches, and d is left over as + d.
  EXPECT_EQ(line_diff({"a", "b", "c"}, {"a", "x", "c", "d"}), "- b\n+ x\n+ d\n");
  EXPECT_EQ(line_diff({"a"}, {"a"}), "");
}

}  // namespace
}  // namespace veluna
