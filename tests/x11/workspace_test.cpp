// The X11 workspace against the real X server and window manager: the workspace contract,
// then what only a real desktop shows (application ids, window frames).
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "common/glib_main_loop.h"
#include "platform/x11/x11_workspace.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/workspace_contract.h"
#include "tests/support/desktop.h"
#include "tests/x11/workspace_peer.h"

namespace corvane::testing {
namespace {

using helper::x11::MainDisplay;
using helper::x11::X11Display;
using helper::x11::X11Workspace;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_DESKTOP(); }
};
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// The workspace as the linux connector builds it, on the default main context, with peers
// played by small X applications.
class X11WorkspaceTraits {
 public:
  static constexpr const char* name = "x11";
  static constexpr double kPatienceSeconds = 5.0;

  helper::Workspace& workspace() { return workspace_; }
  X11Workspace& x11() { return workspace_; }
  std::int32_t ownPid() { return ::getpid(); }
  bool canPlayApplications() { return true; }
  helper::RunningApp launch(const std::string& id, const std::string& name) {
    auto peer = std::make_unique<WorkspacePeer>(id, name);
    EXPECT_TRUE(peer->ready()) << "peer " << id;
    std::int32_t pid = peer->pid();
    peers_[pid] = std::move(peer);
    return {pid, id, name, std::nullopt};
  }
  WorkspacePeer& peer(std::int32_t pid) { return *peers_.at(pid); }
  void bringToFront(std::int32_t pid) { EXPECT_TRUE(peer(pid).front()); }
  void showWindow(std::int32_t pid, PeerWindow window) {
    EXPECT_TRUE(peer(pid).show(window.onScreen, window.fullScreen));
  }
  bool waitUntil(const std::function<bool()>& done, double seconds = kPatienceSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(loop_.context(), FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

 private:
  GLibMainLoop loop_;
  std::shared_ptr<MainDisplay> main_ =
      std::make_shared<MainDisplay>(X11Display::open(), loop_.context());
  X11Workspace workspace_{main_, loop_};
  std::map<std::int32_t, std::unique_ptr<WorkspacePeer>> peers_;
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, WorkspaceContract, X11WorkspaceTraits, BackendName);
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

class X11WorkspaceTest : public ::testing::Test {
 protected:
  std::optional<helper::WindowInfo> windowOf(std::int32_t pid) {
    auto list = traits.workspace().windowList(helper::WindowListScope::excludeDesktopElements);
    if (!list) return std::nullopt;
    for (const auto& window : *list)
      if (window.ownerPid == pid) return window;
    return std::nullopt;
  }

  X11WorkspaceTraits traits;
};

// An application is named by its toolkit's application id where it has one, else by its
// window class; its display name falls back on the class.
TEST_F(X11WorkspaceTest, ApplicationsAreNamedByTheirIdElseTheirClass) {
  struct Case {
    const char* id;
    const char* windowClass;
    const char* expectedId;
  };
  for (const Case& c : {Case{"org.example.Named", "Named", "org.example.Named"},
                        Case{"", "Xfreerdp", "Xfreerdp"}}) {
    WorkspacePeer peer(c.id, c.windowClass);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(peer.front());
    auto front = traits.workspace().frontmostApplication();
    ASSERT_TRUE(front) << c.windowClass;
    EXPECT_EQ(front->pid, peer.pid());
    EXPECT_EQ(front->id, c.expectedId);
    EXPECT_EQ(front->localizedName, c.windowClass);
    EXPECT_EQ(helper::applicationIdentifier(*front), c.expectedId);
  }
}

// A sandboxed application's window gives the sandbox's own process id (Flatpak says 2); the
// X server knows the real one.
TEST_F(X11WorkspaceTest, TheServersProcessIdIsPreferredToTheWindowsClaim) {
  for (pid_t claimed : {pid_t(2), pid_t(0)}) {
    WorkspacePeer peer("org.example.Boxed", "Boxed", claimed);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(peer.front());
    auto front = traits.workspace().frontmostApplication();
    ASSERT_TRUE(front) << claimed;
    EXPECT_EQ(front->pid, peer.pid()) << claimed;
    EXPECT_TRUE(traits.workspace().application(peer.pid())) << claimed;
  }
}

// Frames are what the window manager draws, from the primary monitor's top-left corner: a
// full-screen window covers the whole screen, an ordinary one its client area and decorations.
TEST_F(X11WorkspaceTest, WindowFramesIncludeTheDecorations) {
  WorkspacePeer peer("org.example.Frames", "Frames");
  ASSERT_TRUE(peer.ready());
  ASSERT_TRUE(peer.show(true, false));
  auto client = peer.frame();
  ASSERT_TRUE(client);
  auto window = windowOf(peer.pid());
  ASSERT_TRUE(window && window->bounds);
  const helper::Rect& frame = *window->bounds;
  double x = (*client)["x"], y = (*client)["y"], width = (*client)["width"],
         height = (*client)["height"];
  EXPECT_LE(frame.x, x);
  EXPECT_LT(frame.y, y) << "a title bar above the client area";
  EXPECT_GE(frame.x + frame.width, x + width);
  EXPECT_GE(frame.y + frame.height, y + height);

  ASSERT_TRUE(peer.show(true, true));
  window = windowOf(peer.pid());
  ASSERT_TRUE(window && window->bounds);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  helper::Rect screen{0, 0, double(DisplayWidth(display, DefaultScreen(display))),
                      double(DisplayHeight(display, DefaultScreen(display)))};
  XCloseDisplay(display);
  EXPECT_EQ(*window->bounds, screen);
  EXPECT_EQ(window->layer, 0);
  EXPECT_TRUE(traits.workspace().frontmostWindowIsFullScreen());
}

// The helper has no window: it takes no part in activation, and the remote paste's request to
// bring its client to the front leaves the focus on the client.
TEST_F(X11WorkspaceTest, TheHelperTakesNoPartInActivation) {
  WorkspacePeer peer("org.example.Focused", "Focused");
  ASSERT_TRUE(peer.ready() && peer.front());
  EXPECT_EQ(traits.workspace().activation(), nullptr);
  auto front = traits.workspace().frontmostApplication();
  ASSERT_TRUE(front);
  traits.workspace().activate(*front);
  EXPECT_FALSE(traits.waitUntil(
      [&] {
        auto now = traits.workspace().frontmostApplication();
        return !now || now->pid != peer.pid();
      },
      0.5));
}

}  // namespace
}  // namespace corvane::testing
