// The sway workspace against the session's sway: the workspace contract, with native Wayland
// GTK windows as the applications.
#include "platform/sway/sway_workspace.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "common/glib_main_loop.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/workspace_contract.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

using helper::sway::SwayIpc;
using helper::sway::SwayWorkspace;
using helper::wayland::WaylandDisplay;
using helper::wayland::WlrToplevels;

SwayIpc sessionIpc() {
  const char* path = std::getenv("SWAYSOCK");
  auto ipc = SwayIpc::connect(path ? path : "");
  if (!ipc) {
    ADD_FAILURE() << "no sway at SWAYSOCK";
    std::abort();  // nothing to test without it
  }
  return std::move(*ipc);
}

// The workspace as the Wayland connector builds it, on its own main context. A peer is a GTK
// window with the id as its app id and the name as its title; it has no desktop entry, so its
// display name is its id. The user's moves are sway commands.
class SwayWorkspaceTraits {
 public:
  static constexpr const char* name = "sway";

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
    peers_[pid] = std::move(peer);
    return {pid, id, id, std::nullopt};
  }
  void bringToFront(std::int32_t pid) { command(pid, "focus"); }
  void showWindow(std::int32_t pid, PeerWindow window) {
    if (!window.onScreen) command(pid, "move scratchpad");
    if (window.fullScreen) command(pid, "fullscreen enable");
    if (window.onScreen) command(pid, "focus");
  }
  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      display_->roundtrip();
      while (g_main_context_iteration(loop_.context(), FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

 private:
  void command(std::int32_t pid, const std::string& what) {
    auto answer =
        control_.request(SwayIpc::kRunCommand, "[pid=" + std::to_string(pid) + "] " + what);
    EXPECT_TRUE(answer && answer->is_array() && !answer->empty() &&
                answer->front().value("success", false))
        << what;
  }

  GLibMainLoop loop_;
  std::shared_ptr<WaylandDisplay> display_ = WaylandDisplay::connect(loop_.context());
  SwayIpc control_ = sessionIpc();
  std::unique_ptr<SwayWorkspace> workspace_ =
      std::make_unique<SwayWorkspace>(WlrToplevels::create(display_), sessionIpc(), loop_);
  std::map<std::int32_t, std::unique_ptr<RunningClient>> peers_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, WorkspaceContract, SwayWorkspaceTraits, BackendName);

}  // namespace corvane::testing
