// The compositor's windows over foreign-toplevel, against sway with native Wayland GTK windows.
#include "platform/wayland/wlr_toplevels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/sway/sway_ipc.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

using helper::sway::SwayIpc;
using helper::wayland::Toplevel;
using helper::wayland::WaylandDisplay;
using helper::wayland::WlrToplevels;

class WlrToplevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_) << "no compositor";
    ASSERT_TRUE(toplevels_) << "no foreign-toplevel manager";
  }

  // Dispatches until `done`, or gives up after a generous while.
  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) display_->roundtrip();
    return done();
  }
  std::unique_ptr<RunningClient> launch() {
    auto app =
        std::make_unique<RunningClient>(std::vector<std::string>{"python3", WAYLAND_ENTRY_APP},
                                        std::vector<std::string>{"GDK_BACKEND=wayland"});
    return app;
  }
  std::optional<Toplevel> activated() { return toplevels_->activated(); }

  std::shared_ptr<WaylandDisplay> display_ = WaylandDisplay::connect();
  std::unique_ptr<WlrToplevels> toplevels_ = WlrToplevels::create(display_);
};

// A new window is announced with its app id and title, takes the focus, and gives it back to
// the window activated through the protocol; closing a window removes it.
TEST_F(WlrToplevelsTest, WindowsAreFollowedAndActivated) {
  int changes = 0;
  toplevels_->onChange([&] { ++changes; });
  auto first = launch();
  ASSERT_TRUE(waitUntil([&] { return toplevels_->list().size() == 1 && activated(); }))
      << first->said();
  const Toplevel one = toplevels_->list().front();
  EXPECT_EQ(one.title, "entry");
  EXPECT_FALSE(one.appId.empty());
  EXPECT_GT(changes, 0);

  auto second = launch();
  ASSERT_TRUE(waitUntil([&] {
    return toplevels_->list().size() == 2 && activated() && activated()->key != one.key;
  }));
  ASSERT_TRUE(toplevels_->activate(one.key));
  EXPECT_TRUE(waitUntil([&] { return activated() && activated()->key == one.key; }));

  second.reset();
  EXPECT_TRUE(waitUntil([&] { return toplevels_->list().size() == 1; }));
  EXPECT_FALSE(toplevels_->activate(one.key + 1000)) << "no such window";
}

// Full screen as sway sets it, seen through the protocol.
TEST_F(WlrToplevelsTest, FullScreenIsFollowed) {
  const char* path = std::getenv("SWAYSOCK");
  auto ipc = SwayIpc::connect(path ? path : "");
  ASSERT_TRUE(ipc);
  auto app = launch();
  ASSERT_TRUE(waitUntil([&] { return activated().has_value(); })) << app->said();
  EXPECT_FALSE(activated()->fullScreen);
  const std::string command = "[pid=" + std::to_string(app->pid()) + "] fullscreen enable";
  ASSERT_TRUE(ipc->request(SwayIpc::kRunCommand, command));
  EXPECT_TRUE(waitUntil([&] { return activated() && activated()->fullScreen; }));
}

}  // namespace
}  // namespace corvane::testing
