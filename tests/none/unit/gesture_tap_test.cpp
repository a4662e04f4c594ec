// The tap fed by the desktop's custom shortcuts: the real gesture command against the tap on
// its thread, in a runtime folder of the test's own. Needs no desktop.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_descriptor.h"
#include "helper/keyboard/event_tap.h"
#include "platform/gnome/gesture_channel.h"
#include "platform/gnome/gesture_event_tap.h"
#include "platform/headless/headless_event_tap.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/event_tap_contract.h"
#include "tests/support/tap_runner.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

namespace gn = helper::gnome;
using helper::KeyEventKind::keyDown;
using helper::KeyEventKind::keyUp;
using helper::KeyEventKind::modifierChanged;

constexpr std::int64_t kRightOption = 61;  // a modifier: modifier changes
constexpr std::int64_t kF5 = 96;
constexpr std::uint64_t kRightOptionDown = 0x80000 | 0x40;

// A private runtime folder for the test's socket.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    char pattern[] = "/tmp/corvane-gesture-test.XXXXXX";
    path_ = ::mkdtemp(pattern);
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

ClientRun gestureCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CORVANE_GESTURE};
  argv.insert(argv.end(), args.begin(), args.end());
  return runClient(nullptr, argv);
}

class GestureTapTest : public ::testing::Test {
 protected:
  RuntimeFolder folder_;
  std::unique_ptr<gn::GestureEventTap> tap_ = gn::GestureEventTap::listen({});
};

// The tap as the GNOME connector builds it, on a socket of the test's own.
struct GestureTapBackend {
  static constexpr const char* name = "gestureCommand";
  GestureTapBackend() {
    if (!tap) ADD_FAILURE() << "no socket for the gesture command";
  }
  helper::EventTap& port() { return tap ? static_cast<helper::EventTap&>(*tap) : none; }

  RuntimeFolder folder;
  std::unique_ptr<gn::GestureEventTap> tap = gn::GestureEventTap::listen({});
  helper::headless::HeadlessEventTap none;
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, EventTapContract, corvane::testing::GestureTapBackend,
                               corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
namespace {

// Each request from the command is answered; a delivered one is a press and a release of the
// shortcut key, as that key sends them.
TEST_F(GestureTapTest, EachRequestBecomesATapOfAConfiguredKey) {
  ASSERT_TRUE(tap_);
  struct Case {
    const char* name;
    std::set<std::int64_t> shortcuts;
    std::vector<std::string> args;
    int status;
    std::vector<SeenEvent> events;
  };
  const std::vector<Case> cases = {
      {"a modifier shortcut",
       {kRightOption},
       {"tap"},
       0,
       {{modifierChanged, kRightOption, kRightOptionDown, 0, false},
        {modifierChanged, kRightOption, 0, 0, false}}},
      {"the lowest of two keys",
       {kF5, kRightOption},
       {"tap"},
       0,
       {{modifierChanged, kRightOption, kRightOptionDown, 0, false},
        {modifierChanged, kRightOption, 0, 0, false}}},
      {"a key named",
       {kF5, kRightOption},
       {"tap", "96"},
       0,
       {{keyDown, kF5, 0, 0, false}, {keyUp, kF5, 0, 0, false}}},
      {"a key that is no shortcut", {kRightOption}, {"tap", "96"}, 1, {}},
      {"no shortcut at all", {}, {"tap"}, 1, {}},
      {"a hold, which a custom shortcut cannot make", {kF5}, {"hold"}, 2, {}},
  };
  TapRunner runner(*tap_);
  ASSERT_TRUE(runner.installed());
  for (const Case& c : cases) {
    runner.clear();
    tap_->setShortcutKeys(c.shortcuts);
    EXPECT_EQ(gestureCommand(c.args).status, c.status) << c.name;
    // Anything sent arrived before the answer; a wrong extra event shows up here too.
    EXPECT_EQ(runner.waitForEvents(c.events.size() + 1, 0.2), c.events) << c.name;
  }
}

// A disabled tap hands nothing on, and the command says so.
TEST_F(GestureTapTest, ADisabledTapDeliversNothing) {
  ASSERT_TRUE(tap_);
  TapRunner runner(*tap_);
  ASSERT_TRUE(runner.installed());
  tap_->setShortcutKeys({kF5});
  tap_->setEnabled(false);
  EXPECT_EQ(gestureCommand({"tap"}).status, 1);
  EXPECT_TRUE(runner.waitForEvents(1, 0.2).empty());
  tap_->setEnabled(true);
  EXPECT_EQ(gestureCommand({"tap"}).status, 0);
  EXPECT_EQ(runner.waitForEvents(2).size(), 2u);
}

// A newer helper takes the socket's name over; the older one, ending later, leaves it to it.
TEST_F(GestureTapTest, AnOlderHelperEndingLeavesTheNewerOnesSocket) {
  ASSERT_TRUE(tap_);
  auto newer = gn::GestureEventTap::listen({});
  ASSERT_TRUE(newer);
  tap_.reset();
  TapRunner runner(*newer);
  ASSERT_TRUE(runner.installed());
  newer->setShortcutKeys({kF5});
  EXPECT_EQ(gestureCommand({"tap"}).status, 0);
  EXPECT_EQ(runner.waitForEvents(2).size(), 2u);
}

// A helper that takes no connection (stopped, say) leaves the command waiting only a while: it
// ends, saying the helper did not answer, rather than hang in the desktop's shortcut.
TEST(GestureCommand, AHelperTakingNoConnectionIsNotWaitedForWithoutEnd) {
  RuntimeFolder folder;
  auto path = gn::gestureSocketPath(true);
  ASSERT_TRUE(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path->c_str(), sizeof address.sun_path - 1);
  // A socket nobody accepts on, its queue full with one waiting connection.
  FileDescriptor listening(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  ASSERT_EQ(::listen(listening.get(), 0), 0);
  FileDescriptor waiting(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_EQ(::connect(waiting.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  EXPECT_EQ(gestureCommand({"tap"}).status, 1);
}

// Only this user reaches the socket: it is the user's alone, in a folder only the user enters,
// and a folder others may enter is not used at all.
TEST_F(GestureTapTest, OnlyThisUserReachesTheChannel) {
  ASSERT_TRUE(tap_);
  struct stat info {};
  ASSERT_EQ(::stat(tap_->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((folder_.path() + "/corvane").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());

  ASSERT_EQ(::chmod((folder_.path() + "/corvane").c_str(), 0755), 0);
  EXPECT_FALSE(gn::gestureSocketPath(false));
  EXPECT_FALSE(gn::GestureEventTap::listen({}));
  EXPECT_EQ(gestureCommand({"tap"}).status, 1);
}

// Another user's process, even one that got past the folder's permissions (root's is let
// in), is refused by its credentials.
TEST_F(GestureTapTest, AnotherUsersRequestIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  ASSERT_TRUE(tap_);
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_TRUE(nobody);
  // The socket open to all, so that only the credentials check stands in the way.
  ASSERT_EQ(::chmod((folder_.path() + "/corvane").c_str(), 0711), 0);
  ASSERT_EQ(::chmod(tap_->path().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0711), 0);
  TapRunner runner(*tap_);
  tap_->setShortcutKeys({kF5});
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, tap_->path().c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    const char request[] = "tap\n";
    // The helper may have closed the connection already: the send may fail.
    [[maybe_unused]] auto sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char answer[64];
    // Closed without an answer.
    ::_exit(::read(fd, answer, sizeof answer) <= 0 ? 0 : 6);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(runner.waitForEvents(1, 0.2).empty());
}

}  // namespace
}  // namespace corvane::testing
