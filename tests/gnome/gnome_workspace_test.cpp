// The GNOME workspace from the accessibility bus, with native Wayland GTK windows as the
// applications: the front application and its process follow the focus, activations are told,
// and what cannot be had answers as unknown.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/glib_main_loop.h"
#include "platform/gnome/gnome_workspace.h"
#include "tests/gnome/gnome_session.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

namespace gn = helper::gnome;

class GnomeWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_GNOME();
    ASSERT_TRUE(keyboard_ = outOfTheOverview());
    workspace_ = gn::GnomeWorkspace::connect(loop_, loop_.context());
    ASSERT_TRUE(workspace_) << "no accessibility bus";
  }

  std::unique_ptr<RunningClient> start(const std::string& id) {
    std::string said;
    auto app = startFocused({"python3", WAYLAND_ENTRY_APP, id, id}, {"GDK_BACKEND=wayland"}, said);
    EXPECT_TRUE(app) << said;
    return app;
  }

  // The front application's process, once it is `pid`; what it was otherwise.
  std::optional<std::int32_t> frontOnceIs(pid_t pid) {
    std::optional<std::int32_t> front;
    runUntil(
        loop_.context(),
        [&] {
          auto app = workspace_->frontmostApplication();
          front = app ? std::optional(app->pid) : std::nullopt;
          return front == pid;
        },
        10.0);
    return front;
  }

  GLibMainLoop loop_;
  std::shared_ptr<gn::MutterRemoteDesktop> keyboard_;
  std::unique_ptr<gn::GnomeWorkspace> workspace_;
};

// Each new window takes the focus; the front application, its process and name follow, and
// observers hear each change once.
TEST_F(GnomeWorkspaceTest, TheFrontApplicationFollowsTheFocus) {
  std::vector<helper::RunningApp> told;
  auto observation =
      workspace_->observeActivations([&](const helper::RunningApp& app) { told.push_back(app); });
  auto first = start("org.example.First");
  ASSERT_TRUE(first);
  EXPECT_EQ(frontOnceIs(first->pid()), first->pid());
  auto second = start("org.example.Second");
  ASSERT_TRUE(second);
  EXPECT_EQ(frontOnceIs(second->pid()), second->pid());
  const auto front = workspace_->frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->id, "org.example.Second");
  EXPECT_EQ(workspace_->application(first->pid())->id, "org.example.First");
  EXPECT_EQ(workspace_->runningApplications("org.example.First").size(), 1u);
  runUntil(
      loop_.context(), [&] { return !told.empty() && told.back().pid == second->pid(); }, 5.0);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().pid, second->pid());
}

// gnome-shell gives no window list and no full-screen state to other clients: unknown, not a
// guess.
TEST_F(GnomeWorkspaceTest, WhatCannotBeHadIsUnknown) {
  auto app = start("org.example.Alone");
  ASSERT_TRUE(app);
  EXPECT_FALSE(workspace_->windowList(helper::WindowListScope::excludeDesktopElements));
  EXPECT_FALSE(workspace_->frontmostWindowIsFullScreen());
  EXPECT_FALSE(workspace_->hasCooperativeActivation());
}

}  // namespace
}  // namespace corvane::testing
