// The real helper in the X session: keys typed by another client become the exact event
// lines the host reads.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/support/helper_start.h"
#include "tests/x11/x11_peer.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using tools::HostProcess;

constexpr double kTimeout = 10.0;
constexpr auto kHeld = std::chrono::milliseconds(500);  // well past the 200 ms hold
constexpr const char* kTapName = "com.corvane.helper.eventtap";

void pause(std::chrono::milliseconds time) {
  std::this_thread::sleep_for(time);
}

json gesture(const char* name, int index) {
  return {{"type", "gesture"}, {"shortcutId", "dictate"}, {"gesture", name}, {"index", index}};
}

class HelperInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    ASSERT_TRUE(peer.connected());
    helper.emplace(HELPER_PATH);
    ASSERT_TRUE(helper->running());
    // The keyboard is watched once "tapState" has come.
    auto start = readHelperStart(*helper, kTimeout);
    ASSERT_EQ(start.fault, "") << json(start.events).dump();
    const bool tapRunning =
        std::find(start.events.begin(), start.events.end(),
                  json{{"type", "tapState"}, {"enabled", true}}) != start.events.end();
    if (!tapRunning) {
      if (desktopRequired()) FAIL() << "the helper does not watch the keyboard in this session";
      GTEST_SKIP() << "the helper does not watch the keyboard in this session";
    }
  }

  json next(double timeout = kTimeout) {
    auto line = helper->nextLine(timeout);
    if (!line) return nullptr;
    return json::parse(*line);
  }
  // Every event line until a quiet spell, log lines included.
  std::vector<json> quietLines(double seconds = 0.6) {
    std::vector<json> events;
    for (const std::string& line : helper->linesUntilQuiet(seconds))
      events.push_back(json::parse(line));
    return events;
  }
  void send(const json& request) { helper->write(request.dump() + "\n"); }
  // The shortcut as the host gives it: right Option, every gesture.
  void dictateOn(int keyCode) {
    send({{"type", "updateShortcuts"},
          {"shortcuts",
           {{{"id", "dictate"},
             {"keyCode", keyCode},
             {"gestures", {"tap", "doubleTap", "holdStart", "holdEnd", "holdCancel"}}}}}});
  }
  void hold(unsigned xKeyCode) {
    peer.press(xKeyCode);
    pause(kHeld);
  }

  X11Peer peer;
  std::optional<HostProcess> helper;
};

TEST_F(HelperInSession, KeysBecomeGestureLines) {
  dictateOn(61);
  pause(std::chrono::milliseconds(100));
  peer.type(xkey::rightAlt);  // a tap; the next press is within 300 ms: a double tap
  peer.press(xkey::rightAlt);
  peer.release(xkey::rightAlt);
  EXPECT_EQ(quietLines(), (std::vector<json>{gesture("tap", 1), gesture("doubleTap", 2)}));

  hold(xkey::rightAlt);
  peer.release(xkey::rightAlt);
  EXPECT_EQ(quietLines(), (std::vector<json>{gesture("holdStart", 3), gesture("holdEnd", 4)}));

  // Typing while held cancels the hold; its release then says nothing.
  hold(xkey::rightAlt);
  peer.type(xkey::a);
  peer.release(xkey::rightAlt);
  EXPECT_EQ(quietLines(), (std::vector<json>{gesture("holdStart", 5), gesture("holdCancel", 6)}));
}

TEST_F(HelperInSession, ASwallowedModifierShortcutNeverReachesTheFocusedWindow) {
  ASSERT_TRUE(peer.showFocusedWindow());
  dictateOn(55);
  pause(std::chrono::milliseconds(300));  // the grab is made on the tap thread
  peer.pressesReceived(0.1);
  hold(xkey::leftSuper);
  peer.type(xkey::a);
  peer.release(xkey::leftSuper);
  EXPECT_EQ(peer.pressesReceived(0.3), std::vector<unsigned>{xkey::a});
  EXPECT_EQ(quietLines(), (std::vector<json>{gesture("holdStart", 1), gesture("holdCancel", 2)}));
}

// A shortcut key the desktop already holds cannot be swallowed: the host is told, within a
// watchdog round.
TEST_F(HelperInSession, AShortcutKeyAnotherClientHoldsIsLogged) {
  X11Peer desktop;
  desktop.grabKey(xkey::leftSuper);
  dictateOn(55);
  EXPECT_EQ(next(3.0), (json{{"type", "log"},
                             {"level", "warn"},
                             {"message",
                              "[clavier] Touche 55 déjà réservée par une autre application : "
                              "elle ne sera pas avalée"}}));
}

TEST_F(HelperInSession, TheUsersPasteAndACapturedKeyAreReported) {
  send({{"type", "watchPaste"}, {"enabled", true}});
  pause(std::chrono::milliseconds(100));
  peer.press(xkey::leftControl);
  peer.type(xkey::v);
  peer.release(xkey::leftControl);
  EXPECT_EQ(quietLines(), (std::vector<json>{{{"type", "userPaste"}}}));

  send({{"type", "captureKey"}, {"enabled", true}});
  pause(std::chrono::milliseconds(100));
  peer.press(xkey::b);
  pause(std::chrono::milliseconds(800));
  peer.release(xkey::b);
  EXPECT_EQ(quietLines(), (std::vector<json>{{{"type", "keyCaptured"}, {"keyCode", 11}}}));
}

// In a terminal the paste is Control+Shift+V; Control+V alone is a control character there.
TEST_F(HelperInSession, TheUsersPasteInATerminalIsControlShiftV) {
  X11Peer terminal;
  ASSERT_TRUE(terminal.showFocusedWindow("Gnome-terminal"));
  ASSERT_TRUE(terminal.becameActive());
  send({{"type", "watchPaste"}, {"enabled", true}});
  pause(std::chrono::milliseconds(100));
  peer.press(xkey::leftControl);
  peer.type(xkey::v);
  peer.press(xkey::leftShift);
  peer.type(xkey::v);
  peer.release(xkey::leftShift);
  peer.release(xkey::leftControl);
  EXPECT_EQ(quietLines(), (std::vector<json>{{{"type", "userPaste"}}}));
}

// Under ctrl:swapcaps the user's Control sits on Caps Lock: Control+V there is the user's
// paste, the key that now locks Caps Lock is no Control, and recording Control gives left
// Control.
TEST_F(HelperInSession, TheUsersControlIsTheKeyThatMakesControl) {
  SessionKeymap keymap;
  ASSERT_TRUE(keymap.saved());
  ASSERT_TRUE(keymap.use("-layout us -variant '' -option '' -option ctrl:swapcaps"));
  send({{"type", "watchPaste"}, {"enabled", true}});
  pause(std::chrono::milliseconds(100));
  peer.press(xkey::capsLock);
  peer.type(xkey::v);
  peer.release(xkey::capsLock);
  EXPECT_EQ(quietLines(), (std::vector<json>{{{"type", "userPaste"}}}));
  peer.press(xkey::leftControl);  // Caps Lock here: it types a V
  peer.type(xkey::v);
  peer.release(xkey::leftControl);
  peer.type(xkey::leftControl);  // and off again
  EXPECT_EQ(quietLines(), std::vector<json>{});

  send({{"type", "captureKey"}, {"enabled", true}});
  pause(std::chrono::milliseconds(100));
  peer.press(xkey::capsLock);
  pause(std::chrono::milliseconds(800));
  peer.release(xkey::capsLock);
  EXPECT_EQ(quietLines(), (std::vector<json>{{{"type", "keyCaptured"}, {"keyCode", 59}}}));
}

// Keeps a process stopped for the life of this object.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Stopped() { kill(pid_, SIGCONT); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  pid_t pid_;
};

// A stopped helper (a debugger, a stop signal) never holds the user's typing back: neither when
// it stops while its swallowed shortcut key is held, nor when that key is pressed and released
// while it is stopped.
TEST_F(HelperInSession, AStoppedHelperNeverHoldsTheKeyboard) {
  ASSERT_TRUE(peer.showFocusedWindow());
  dictateOn(55);
  pause(std::chrono::milliseconds(300));  // the grab is made on the tap thread
  hold(xkey::leftSuper);
  ASSERT_EQ(next(), gesture("holdStart", 1));
  peer.pressesReceived(0.1);
  {
    Stopped stopped(helper->pid());
    peer.type(xkey::a);
    EXPECT_TRUE(peer.receivesPress(xkey::a, 2.0)) << "typing waited for the stopped helper";
    peer.release(xkey::leftSuper);
  }
  quietLines();
  {
    Stopped stopped(helper->pid());
    peer.type(xkey::leftSuper);
    peer.type(xkey::b);
    EXPECT_TRUE(peer.receivesPress(xkey::b, 2.0)) << "the keyboard froze with the helper";
  }
}

// While another client holds the keyboard (a locked screen, a password prompt), input is
// secure: the host is told within a watchdog round, and the shortcut makes no gesture until the
// grab ends.
TEST_F(HelperInSession, AKeyboardGrabbedByAnotherClientIsSecureInput) {
  dictateOn(61);
  X11Peer locker;
  ASSERT_TRUE(locker.showFocusedWindow());
  ASSERT_TRUE(locker.grabKeyboard());
  EXPECT_EQ(next(5.0), (json{{"type", "secureInput"}, {"blocked", true}, {"ownerName", nullptr}}));
  peer.type(xkey::rightAlt);
  hold(xkey::rightAlt);
  peer.release(xkey::rightAlt);
  EXPECT_EQ(quietLines(), std::vector<json>{});
  locker.ungrabKeyboard();
  EXPECT_EQ(next(5.0), (json{{"type", "secureInput"}, {"blocked", false}, {"ownerName", nullptr}}));
  peer.type(xkey::rightAlt);
  EXPECT_EQ(quietLines(), (std::vector<json>{gesture("tap", 1)}));
}

// The desktop's screensaver on the session bus: python3-dbusmock answering GetActive as told.
class MockScreensaver {
 public:
  static constexpr const char* kName = "org.freedesktop.ScreenSaver";
  static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

  MockScreensaver() {
    const char* argv[] = {
        "/usr/bin/python3", "-m", "dbusmock", "--session", kName, kPath, kName, nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
  }
  ~MockScreensaver() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  MockScreensaver(const MockScreensaver&) = delete;
  MockScreensaver& operator=(const MockScreensaver&) = delete;

  // Makes GetActive answer `active`; false when the mock never came up.
  bool setActive(bool active) {
    std::string command = std::string("gdbus call --session --dest ") + kName + " --object-path " +
                          kPath + " --method org.freedesktop.DBus.Mock.AddMethod " + kName +
                          " GetActive '' b 'ret = " + (active ? "True" : "False") +
                          "' >/dev/null 2>&1";
    for (int attempt = 0; attempt < 50 && pid_ > 0; ++attempt) {
      if (std::system(command.c_str()) == 0) return true;
      pause(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// A locked session is secure input too, as the screensaver says it.
TEST_F(HelperInSession, AnActiveScreensaverIsSecureInput) {
  MockScreensaver screensaver;
  ASSERT_TRUE(screensaver.setActive(true)) << "no python3-dbusmock on the session bus";
  dictateOn(61);
  EXPECT_EQ(next(7.0), (json{{"type", "secureInput"}, {"blocked", true}, {"ownerName", nullptr}}));
  peer.type(xkey::rightAlt);
  EXPECT_EQ(quietLines(), std::vector<json>{});
  ASSERT_TRUE(screensaver.setActive(false));
  EXPECT_EQ(next(7.0), (json{{"type", "secureInput"}, {"blocked", false}, {"ownerName", nullptr}}));
  peer.type(xkey::rightAlt);
  EXPECT_EQ(quietLines(), (std::vector<json>{gesture("tap", 1)}));
}

TEST_F(HelperInSession, ALostTapConnectionIsReportedAndRecovered) {
  dictateOn(61);
  pause(std::chrono::milliseconds(100));
  ASSERT_TRUE(peer.killClientOf(kTapName, helper->pid()));
  EXPECT_EQ(quietLines(), (std::vector<json>{
                              {{"type", "tapState"}, {"enabled", true}},
                              {{"type", "log"},
                               {"level", "warn"},
                               {"message", "[clavier] Event tap désactivé par macOS, réactivé"}}}));
  peer.type(xkey::rightAlt);
  EXPECT_EQ(quietLines(), (std::vector<json>{gesture("tap", 1)}));
}

}  // namespace
}  // namespace corvane::testing
