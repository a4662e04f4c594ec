// The real helper pasting into a real xfreerdp connected to a remote-desktop server with a
// clipboard (`rdp_clipboard_server`): the transcript reaches the remote side through the
// client's own clipboard watch, and no window is activated on the way.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

constexpr double kTimeout = 30.0;
constexpr int kUnusedFd = 9;  // where xfreerdp is told to write nothing of interest

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The next line of `process` that starts with `prefix`, waiting up to `seconds`.
std::optional<std::string> lineStarting(HostProcess& process, const std::string& prefix,
                                        double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    auto line = process.nextLine(left);
    if (!line) return std::nullopt;
    if (line->starts_with(prefix)) return line;
  }
}

// The active window and every change of it, seen from a connection of its own; and which
// windows received the focus.
class ActivationWatch {
 public:
  explicit ActivationWatch(const std::vector<unsigned long>& focusWatched)
      : display_(XOpenDisplay(nullptr)),
        activeAtom_(XInternAtom(display_, "_NET_ACTIVE_WINDOW", False)) {
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    for (unsigned long window : focusWatched) XSelectInput(display_, window, FocusChangeMask);
    XSync(display_, False);
  }
  ~ActivationWatch() { XCloseDisplay(display_); }
  ActivationWatch(const ActivationWatch&) = delete;
  ActivationWatch& operator=(const ActivationWatch&) = delete;

  unsigned long active() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), activeAtom_, 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
      window = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return window;
  }
  std::string classOf(unsigned long window) {
    XClassHint hint{};
    std::string name;
    if (window && XGetClassHint(display_, window, &hint)) {
      name = hint.res_class ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    return name;
  }
  // Changes of the active window and focus arrivals since the last call, in order.
  std::vector<std::string> changes() {
    XSync(display_, False);
    std::vector<std::string> seen;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == PropertyNotify && event.xproperty.atom == activeAtom_)
        seen.push_back("active " + classOf(active()));
      if (event.type == FocusIn && event.xfocus.detail != NotifyPointer)
        seen.push_back("focus " + classOf(event.xfocus.window));
    }
    return seen;
  }

 private:
  Display* display_;
  Atom activeAtom_;
};

class RemotePaste : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    certificates_ =
        std::filesystem::temp_directory_path() / ("corvane-rdp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(certificates_);
    // Running before the client maps its window, so that the client ends up in front.
    fileManager.emplace("org.gnome.Nautilus", "Nautilus");
    ASSERT_TRUE(fileManager->ready());
    const std::string port = std::to_string(freePort());
    server.emplace(std::vector<std::string>{RDP_SERVER_PATH, port, certificates_.string()},
                   STDOUT_FILENO);
    ASSERT_TRUE(lineStarting(*server, "listening", kTimeout));
    client.emplace(std::vector<std::string>{XFREERDP_PATH, "/v:127.0.0.1:" + port, "/cert:ignore",
                                            "+clipboard", "/u:test", "/p:test", "/size:640x480"},
                   kUnusedFd);
    ASSERT_TRUE(lineStarting(*server, "ready", kTimeout)) << "the client's clipboard channel";
    // The client's first announcement, made when its clipboard channel comes up.
    ASSERT_TRUE(lineStarting(*server, "formats", kTimeout));
    ActivationWatch watch({});
    ASSERT_TRUE(waitUntil([&] { return watch.classOf(watch.active()) == "xfreerdp"; }, kTimeout))
        << "xfreerdp in front";

    helper.emplace(HELPER_PATH);
    ASSERT_TRUE(helper->running());
    auto start = readHelperStart(*helper, kTimeout);
    ASSERT_EQ(start.fault, "") << json(start.events).dump();
  }
  void TearDown() override {
    if (helper) {
      helper->write(R"({"type":"shutdown"})"
                    "\n");
      EXPECT_EQ(helper->wait(kTimeout), 0);
    }
    client.reset();
    server.reset();
    fileManager.reset();
    std::error_code ignored;
    std::filesystem::remove_all(certificates_, ignored);
  }

  std::filesystem::path certificates_;
  std::optional<WorkspacePeer> fileManager;
  std::optional<HostProcess> server;
  std::optional<HostProcess> client;
  std::optional<HostProcess> helper;
};

// A file manager with a window on screen is running: a focus round trip would pass through it.
TEST_F(RemotePaste, TheTranscriptReachesTheRemoteSideWithoutAnyWindowActivated) {
  ActivationWatch watch({fileManager->window()});
  const unsigned long clientWindow = watch.active();
  watch.changes();

  const std::string text = "Bonjour à distance, ça va ?";
  helper->write(json{{"type", "pasteText"}, {"text", text}, {"restoreClipboard", true}}.dump() +
                "\n");
  // What the server saw, up to the text it was given: the client's announcement of the new
  // clipboard must come before the forwarded Control+V.
  std::vector<std::string> remote;
  while (remote.empty() || !remote.back().starts_with("pasted")) {
    auto line = server->nextLine(kTimeout);
    ASSERT_TRUE(line) << "remote side so far: " << ::testing::PrintToString(remote);
    // Times and counts aside: the kind of each line, and the text pasted.
    remote.push_back(line->starts_with("pasted") ? *line : line->substr(0, line->find(' ')));
  }
  EXPECT_EQ(remote.back(), "pasted " + text);
  auto keys = std::find(remote.begin(), remote.end(), "ctrl+v");
  ASSERT_NE(keys, remote.end());
  EXPECT_NE(std::find(remote.begin(), keys, "formats"), keys) << "announced before the keys";

  std::vector<json> logs;
  std::optional<json> outcome;
  while (!outcome) {
    auto line = helper->nextLine(kTimeout);
    ASSERT_TRUE(line);
    json event = json::parse(*line);
    if (event["type"] == "log") logs.push_back(event);
    if (event["type"] == "pasteOutcome") outcome = event;
  }
  EXPECT_EQ((*outcome)["requested"], true);
  EXPECT_EQ((*outcome)["reason"], nullptr);
  EXPECT_EQ(logs, (std::vector<json>{{{"type", "log"},
                                      {"level", "info"},
                                      {"message",
                                       "Cible bureau à distance (xfreerdp) — presse-papier, "
                                       "aller-retour de focus, Ctrl+V"}}}));
  EXPECT_EQ(watch.changes(), std::vector<std::string>{});
  EXPECT_EQ(watch.active(), clientWindow);
}

}  // namespace
}  // namespace corvane::testing
