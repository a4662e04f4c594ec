// sway's IPC against the session's sway, with a native Wayland GTK window as the application.
#include "platform/sway/sway_ipc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

using helper::sway::SwayIpc;
using helper::sway::SwayWindow;

// An unset SWAYSOCK becomes an empty path, because a string must not be built from a null pointer.
// The empty path then yields no connection, so callers have to check the optional before using it.
std::optional<SwayIpc> sessionIpc() {
  const char* path = std::getenv("SWAYSOCK");
  return SwayIpc::connect(path ? path : "");
}

// Polls `ipc`'s tree until `pid` has a window that `wanted` accepts.
std::optional<SwayWindow> awaitWindow(SwayIpc& ipc, pid_t pid,
                                      const std::function<bool(const SwayWindow&)>& wanted) {
  // The steady clock keeps the limit at 30 seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // A failed read of the tree counts as "not there yet" and is tried again at the next poll. The
    // match is returned as a copy, so it outlives the list it came from.
    if (auto windows = ipc.windows())
      for (const auto& window : *windows)
        if (window.pid == pid && wanted(window)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The empty path is the one sessionIpc() passes when SWAYSOCK is unset.
TEST(SwayIpcTest, NoSwayAtAPathGivesNoConnection) {
  for (const char* path : {"", "/nonexistent/sway-ipc.sock"})
    EXPECT_FALSE(SwayIpc::connect(path)) << path;
}

// A window's process, id and states as sway holds them, and commands that change them.
TEST(SwayIpcTest, TheTreeNamesEachWindowsProcessAndStates) {
  auto ipc = sessionIpc();
  ASSERT_TRUE(ipc) << "no sway at SWAYSOCK";
  RunningClient app({"python3", WAYLAND_ENTRY_APP}, {"GDK_BACKEND=wayland"});
  // Mapping and focus come some time after the process starts, so the checks below wait for a
  // focused window of this pid.
  auto window = awaitWindow(*ipc, app.pid(), [](const SwayWindow& w) { return w.focused; });
  ASSERT_TRUE(window) << app.said();
  EXPECT_FALSE(window->appId.empty()) << "a native window has an app id";
  EXPECT_EQ(window->title, "entry");
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->fullScreen);

  // The con_id criterion aims the command at this very window, wherever the focus is by then.
  const std::string command = "[con_id=" + std::to_string(window->id) + "] fullscreen enable";
  auto answer = ipc->request(SwayIpc::kRunCommand, command);
  // front() on an empty array is undefined, so the shape is asserted first. A result without
  // "success" counts as a failure.
  ASSERT_TRUE(answer && answer->is_array() && !answer->empty());
  EXPECT_TRUE(answer->front().value("success", false)) << answer->dump();
  // Polled, so a state that reaches the tree only after the command's answer is still seen.
  EXPECT_TRUE(awaitWindow(*ipc, app.pid(), [](const SwayWindow& w) { return w.fullScreen; }));
}

// Trees as sway shapes them: floating windows, the scratchpad, and nodes that are no window.
TEST(SwayIpcTest, WindowsAreReadFromEveryBranchOfTheTree) {
  const auto tree = nlohmann::json::parse(R"({
    "type": "root", "nodes": [
      {"type": "output", "name": "__i3", "nodes": [
        {"type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
          {"type": "floating_con", "id": 7, "pid": 70, "app_id": "org.example.Hidden",
           "name": "hidden", "visible": false}]}]},
      {"type": "output", "name": "HEADLESS-1", "nodes": [
        {"type": "workspace", "name": "1", "nodes": [
          {"type": "con", "id": 3, "pid": 30, "app_id": "org.example.Tiled", "name": "tiled",
           "focused": true, "visible": true, "fullscreen_mode": 1,
           "rect": {"x": 10, "y": 20, "width": 640, "height": 480}},
          {"type": "con", "id": 4, "layout": "splith", "nodes": [
            {"type": "con", "id": 5, "pid": 50, "app_id": null, "name": "xwayland",
             "visible": true}]}],
         "floating_nodes": [
          {"type": "floating_con", "id": 6, "pid": 60, "app_id": "org.example.Float",
           "name": 42, "visible": true, "rect": {"x": 1, "y": 2, "width": "wide"}}]}]}]})");
  const auto windows = helper::sway::windowsOfTree(tree);
  // Node 4 is a "con" without a pid that only holds node 5: it is left out while its child is
  // kept. The assertion also keeps the loop below within the four expected entries.
  ASSERT_EQ(windows.size(), 4u);
  struct Expected {
    std::int64_t id;
    std::int32_t pid;
    const char* appId;
    const char* title;
    bool focused, fullScreen, visible;
  };
  // In tree order: the scratchpad's output comes first, and a workspace's tiled nodes come before
  // its floating ones, hence 7, 3, 5, 6. A null app_id (5) and a numeric name (6) read as empty
  // strings, and absent flags as false.
  const Expected expected[] = {
      {7, 70, "org.example.Hidden", "hidden", false, false, false},
      {3, 30, "org.example.Tiled", "tiled", true, true, true},
      {5, 50, "", "xwayland", false, false, true},
      {6, 60, "org.example.Float", "", false, false, true},
  };
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto& w = windows[i];
    const auto& e = expected[i];
    EXPECT_EQ(w.id, e.id);
    EXPECT_EQ(w.pid, e.pid) << e.id;
    EXPECT_EQ(w.appId, e.appId) << e.id;
    EXPECT_EQ(w.title, e.title) << e.id;
    EXPECT_EQ(w.focused, e.focused) << e.id;
    EXPECT_EQ(w.fullScreen, e.fullScreen) << e.id;
    EXPECT_EQ(w.visible, e.visible) << e.id;
  }
  // A frame only where the rectangle is whole.
  EXPECT_EQ(windows[1].frame, (helper::Rect{10, 20, 640, 480}));
  // Window 7 has no rectangle at all; window 6 has one with a text width and no height.
  EXPECT_FALSE(windows[0].frame);
  EXPECT_FALSE(windows[3].frame);
}

}  // namespace
}  // namespace corvane::testing
