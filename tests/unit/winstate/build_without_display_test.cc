// Building the shell where no display can be opened: the facilities that need none
// (the second-launch guard) are set up before the display is tried, so a second start
// can still hand over and end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/context.h"
#include "platform/shell.h"

namespace veluna {
namespace {

class Probe final : public Plugin {
 public:
  Probe(std::string name, bool needs_display, std::vector<std::string>& log)
      : name_(std::move(name)), needs_display_(needs_display), log_(log) {}
  std::string_view name() const override { return name_; }
  bool setup_needs_display() const override { return needs_display_; }
  Status setup(App&) override {
    log_.push_back(name_);
    return {};
  }

 private:
  std::string name_;
  bool needs_display_;
  std::vector<std::string>& log_;
};

TEST(BuildWithoutDisplay, FacilitiesBeforeTheFirstThatNeedsTheDisplayAreSetUp) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  std::vector<std::string> log;
  AppBuilder b = shell_new_app();
  shell_add_plugin(b, std::make_unique<Probe>("guard", false, log));
  shell_add_plugin(b, std::make_unique<Probe>("opener", true, log));
  shell_add_plugin(b, std::make_unique<Probe>("store", false, log));
  auto app = shell_build_app(std::move(b), AppContext{});
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().text, "cannot open the display");
  EXPECT_EQ(log, std::vector<std::string>{"guard"});
}

}  // namespace
}  // namespace veluna
