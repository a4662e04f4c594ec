// The real helper in the X session with the X11 workspace: the full-screen watcher follows a
// window made full screen and back, and a paste into a remote-desktop client goes through the
// focus round trip.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/support/helper_start.h"
#include "tests/x11/workspace_peer.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using tools::HostProcess;

constexpr double kTimeout = 10.0;

class HelperWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    helper.emplace(HELPER_PATH);
    ASSERT_TRUE(helper->running());
    auto start = readHelperStart(*helper, kTimeout);
    ASSERT_EQ(start.fault, "") << json(start.events).dump();
  }
  void TearDown() override {
    if (!helper) return;
    send({{"type", "shutdown"}});
    EXPECT_EQ(helper->wait(kTimeout), 0);
  }

  void send(const json& request) { helper->write(request.dump() + "\n"); }
  // The next event of `type`; every event read is kept in `seen`.
  std::optional<json> nextOfType(const std::string& type, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      double left =
          std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      auto line = helper->nextLine(left);
      if (!line) return std::nullopt;
      json event = json::parse(*line);
      seen.push_back(event);
      if (event["type"] == type) return event;
    }
  }
  static json log(const char* level, const std::string& message) {
    return {{"type", "log"}, {"level", level}, {"message", message}};
  }

  std::optional<HostProcess> helper;
  std::vector<json> seen;
};

TEST_F(HelperWorkspace, TheScreenAnchorFollowsAWindowMadeFullScreenAndBack) {
  WorkspacePeer peer("org.example.Player", "Player");
  ASSERT_TRUE(peer.ready() && peer.front());
  send({{"type", "watchScreenAnchor"}, {"enabled", true}});
  const json ordinary{{"type", "screenAnchor"}, {"bottomFree", false}};
  const json fullScreen{{"type", "screenAnchor"}, {"bottomFree", true}};
  EXPECT_EQ(nextOfType("screenAnchor", kTimeout), ordinary);
  ASSERT_TRUE(peer.show(true, true));
  EXPECT_EQ(nextOfType("screenAnchor", kTimeout), fullScreen);
  ASSERT_TRUE(peer.show(true, false));
  EXPECT_EQ(nextOfType("screenAnchor", kTimeout), ordinary);
  send({{"type", "watchScreenAnchor"}, {"enabled", false}});
}

// Which of `windows` received the focus, in order, as seen from another connection.
class FocusRecorder {
 public:
  explicit FocusRecorder(const std::vector<unsigned long>& windows)
      : display_(XOpenDisplay(nullptr)) {
    for (unsigned long window : windows) XSelectInput(display_, window, FocusChangeMask);
    XSync(display_, False);
  }
  ~FocusRecorder() { XCloseDisplay(display_); }
  std::vector<unsigned long> focused() {
    XSync(display_, False);
    std::vector<unsigned long> order;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == FocusIn && event.xfocus.detail != NotifyPointer &&
          (order.empty() || order.back() != event.xfocus.window))
        order.push_back(event.xfocus.window);
    }
    return order;
  }

 private:
  Display* display_;
};

// The helper cannot take the focus itself: it passes it through the file manager and back to
// a client not known to watch the clipboard, then pastes.
TEST_F(HelperWorkspace, ARemoteClientGetsTheFocusRoundTripThroughTheFileManager) {
  WorkspacePeer fileManager("org.gnome.Nautilus", "Nautilus");
  WorkspacePeer client("", "anydesk");
  ASSERT_TRUE(fileManager.ready() && client.ready());
  ASSERT_TRUE(client.front());
  FocusRecorder focus({fileManager.window(), client.window()});

  send({{"type", "pasteText"}, {"text", "bonjour"}, {"restoreClipboard", true}});
  auto outcome = nextOfType("pasteOutcome", kTimeout);
  ASSERT_TRUE(outcome);
  EXPECT_EQ((*outcome)["requested"], true);
  EXPECT_EQ((*outcome)["reason"], nullptr);
  std::vector<json> logs;
  for (const json& event : seen)
    if (event["type"] == "log") logs.push_back(event);
  EXPECT_EQ(logs, (std::vector<json>{
                      log("info",
                          "Cible bureau à distance (anydesk) — presse-papier, aller-retour de "
                          "focus, Ctrl+V"),
                      log("info", "Le helper n'a pas pris le focus — transit par le Finder")}));
  EXPECT_EQ(focus.focused(), (std::vector<unsigned long>{fileManager.window(), client.window()}));
}

}  // namespace
}  // namespace corvane::testing
