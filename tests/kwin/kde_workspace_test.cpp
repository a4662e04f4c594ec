// The KDE workspace against the session's KWin: the workspace contract, with native Wayland
// GTK windows as the applications.
#include "platform/kde/kde_workspace.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "common/glib_main_loop.h"
#include "protocols/kde-plasma-window-management-client.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/workspace_contract.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

using helper::kde::KdeWindows;
using helper::kde::KdeWorkspace;
using helper::wayland::WaylandDisplay;

std::unique_ptr<KdeWindows> sessionWindows(std::shared_ptr<WaylandDisplay> display) {
  auto windows = KdeWindows::create(std::move(display));
  if (!windows) {
    ADD_FAILURE() << "KWin offers no window management to this process";
    std::abort();  // nothing to test without it
  }
  return windows;
}

// The workspace as the Wayland connector builds it, on its own main context. A peer is a GTK
// window with the id as its app id and the name as its title; it has no desktop entry, so its
// display name is its id. The user's moves are a task bar's requests, on a connection of their
// own.
class KdeWorkspaceTraits {
 public:
  static constexpr const char* name = "KWin";

  helper::Workspace& workspace() { return *workspace_; }
  std::int32_t ownPid() { return ::getpid(); }
  bool canPlayApplications() { return true; }
  helper::RunningApp launch(const std::string& id, const std::string& name) {
    auto peer = std::make_unique<RunningClient>(
        std::vector<std::string>{"python3", WAYLAND_ENTRY_APP, id, name},
        std::vector<std::string>{"GDK_BACKEND=wayland"});
    const pid_t pid = peer->pid();
    EXPECT_TRUE(waitUntil([&] { return workspace_->application(pid).has_value(); }))
        << "peer " << id << ": " << peer->said();
    // KWin gives a new window the focus a moment after it maps: waited for, it cannot take the
    // focus back from a window brought to the front next (seen on a loaded machine).
    EXPECT_TRUE(waitUntil([&] {
      auto window = windowOf(pid);
      return window && window->active;
    })) << "peer "
        << id << " never got the focus";
    peers_[pid] = std::move(peer);
    return {pid, id, id, std::nullopt};
  }
  void bringToFront(std::int32_t pid) {
    request(pid, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
            ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
  }
  void showWindow(std::int32_t pid, PeerWindow window) {
    if (!window.onScreen)
      request(pid, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED,
              ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED);
    if (window.fullScreen)
      request(pid, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN,
              ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN);
    if (window.onScreen) bringToFront(pid);
  }
  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      display_->roundtrip();
      control_->sync();
      while (g_main_context_iteration(loop_.context(), FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

 private:
  // Asks, then waits until the window is in the states asked for, as the user would see it.
  void request(std::int32_t pid, std::uint32_t mask, std::uint32_t states) {
    control_->sync();
    auto window = windowOf(pid);
    ASSERT_TRUE(window) << "no window of " << pid;
    EXPECT_TRUE(control_->requestStates(window->uuid, mask, states));
    EXPECT_TRUE(waitUntil([&] {
      auto now = windowOf(pid);
      return now && (statesOf(*now) & mask) == states;
    })) << "states "
        << states << " never came";
  }
  std::optional<helper::kde::PlasmaWindow> windowOf(std::int32_t pid) {
    for (const auto& window : control_->list())
      if (window.pid == pid) return window;
    return std::nullopt;
  }
  static std::uint32_t statesOf(const helper::kde::PlasmaWindow& window) {
    return (window.active ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE : 0) |
           (window.minimized ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED : 0) |
           (window.fullScreen ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN : 0);
  }

  GLibMainLoop loop_;
  std::shared_ptr<WaylandDisplay> display_ = WaylandDisplay::connect(loop_.context());
  std::unique_ptr<KdeWindows> control_ = sessionWindows(WaylandDisplay::connect());
  std::unique_ptr<KdeWorkspace> workspace_ =
      std::make_unique<KdeWorkspace>(sessionWindows(display_), loop_);
  std::map<std::int32_t, std::unique_ptr<RunningClient>> peers_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, WorkspaceContract, KdeWorkspaceTraits, BackendName);

}  // namespace corvane::testing
