// The GNOME workspace from the accessibility bus, with native Wayland GTK windows as the
// applications: the workspace contract where gnome-shell lets it be played, then the front
// application and its process following the focus, activations told, and what cannot be had
// answering as unknown.
#include <glib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/glib_main_loop.h"
#include "platform/gnome/gnome_workspace.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/workspace_contract.h"
#include "tests/gnome/gnome_session.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

namespace gn = helper::gnome;

// The workspace as the GNOME connector builds it, on a main loop of its own. A peer is a GTK
// window with the id as its program name, which the accessibility bus names it by; a new window
// takes the focus. gnome-shell lets no other client raise, hide or full-screen a window: the
// contract's cases that play those are not run here (tests/gnome/CMakeLists.txt).
class GnomeWorkspaceTraits {
 public:
  static constexpr const char* name = "gnome";

  GnomeWorkspaceTraits()
      : keyboard_(outOfTheOverview()),
        workspace_(gn::GnomeWorkspace::connect(loop_, loop_.context())) {
    if (!workspace_) {
      ADD_FAILURE() << "no accessibility bus";
      std::abort();  // nothing to test without it
    }
  }

  helper::Workspace& workspace() { return *workspace_; }
  std::int32_t ownPid() { return ::getpid(); }
  bool canPlayApplications() { return true; }
  helper::RunningApp launch(const std::string& id, const std::string& name) {
    std::string said;
    auto peer =
        startFocused({"python3", WAYLAND_ENTRY_APP, id, name}, {"GDK_BACKEND=wayland"}, said);
    if (!peer) {
      ADD_FAILURE() << "peer " << id << ": " << said;
      return {};
    }
    const pid_t pid = peer->pid();
    EXPECT_TRUE(waitUntil([&] { return workspace_->application(pid).has_value(); }))
        << "peer " << id << ": " << peer->said();
    peers_[pid] = std::move(peer);
    return {pid, id, id, std::nullopt};
  }
  void bringToFront(std::int32_t) { ADD_FAILURE() << "gnome-shell raises no window for a client"; }
  void showWindow(std::int32_t, PeerWindow) {
    ADD_FAILURE() << "gnome-shell shows no window for a client";
  }
  bool waitUntil(const std::function<bool()>& done) {
    return runUntil(loop_.context(), done, 10.0);
  }

 private:
  GLibMainLoop loop_;
  std::shared_ptr<gn::MutterRemoteDesktop> keyboard_;
  std::unique_ptr<gn::GnomeWorkspace> workspace_;
  std::map<pid_t, std::unique_ptr<RunningClient>> peers_;
};

class GnomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_GNOME(); }
};
const auto* const kGnome = ::testing::AddGlobalTestEnvironment(new GnomeEnvironment);

INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, WorkspaceContract, GnomeWorkspaceTraits, BackendName);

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
  EXPECT_EQ(workspace_->activation(), nullptr) << "the helper takes no part in activation";
}

}  // namespace
}  // namespace corvane::testing

#if defined(__SANITIZE_ADDRESS__)
// libatspi leaks a string of some events it dispatches while a call waits for its answer, as in
// the helper (platform/atspi/atspi_platform.cpp). Its frames are only seen with the slow
// unwinder, which the suppression needs.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libatspi.so\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif
