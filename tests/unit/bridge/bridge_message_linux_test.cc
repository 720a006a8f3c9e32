// The Linux page bridge's messages as the shell reads them: only with the shell's key,
// which the web-process module puts in every call, is a message a call.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/gtk_backend.h"

namespace veluna::gtk {
namespace {

TEST(BridgeMessageLinux, OnlyCallsWithTheShellsKeyAreRead) {
  const std::string key = "abc/*?&<>()[]{}@%$#0";
  GVariant* call = g_variant_ref_sink(g_variant_new("(sss)", key.c_str(), "https://a.test/", "{}"));
  auto parts = read_bridge_message(call, key);
  ASSERT_TRUE(parts.has_value());
  EXPECT_STREQ(parts->href, "https://a.test/");
  EXPECT_STREQ(parts->body, "{}");
  EXPECT_FALSE(read_bridge_message(call, "").has_value());  // a shell without a key
  g_variant_unref(call);

  GVariant* not_calls[] = {
      g_variant_new("(ss)", "https://a.test/", "{}"),  // no key at all
      g_variant_new("(sss)", "", "https://a.test/", "{}"),
      g_variant_new("(sss)", "abc/*?&<>()[]{}@%$#1", "https://a.test/", "{}"),
      g_variant_new("(sss)", "abc/*?&<>()[]{}@%$#", "https://a.test/", "{}"),
      g_variant_new("(sss)", "https://a.test/", key.c_str(), "{}"),
      g_variant_new("(sssi)", key.c_str(), "https://a.test/", "{}", 1),
      g_variant_new_string(key.c_str()),
  };
  int index = 0;
  for (GVariant* params : not_calls) {
    g_variant_ref_sink(params);
    EXPECT_FALSE(read_bridge_message(params, key).has_value()) << "case " << index++;
    g_variant_unref(params);
  }
  EXPECT_FALSE(read_bridge_message(nullptr, key).has_value());
}

}  // namespace
}  // namespace veluna::gtk
