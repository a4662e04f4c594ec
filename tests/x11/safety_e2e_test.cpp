// The real helper on a desktop in use: it sends no password and no text of an application that
// is not in front, leaves the user's screen-reader setting and the volumes the user chose as
// they are, and ends on the session's signals as on "shutdown", putting back what it lowered.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/support/helper_start.h"
#include "tests/x11/atspi_support.h"
#include "tests/x11/fixture_app.h"
#include "tests/x11/pulse_peer.h"
#include "tests/x11/workspace_peer.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using tools::HostProcess;
using Volume = std::vector<std::uint32_t>;

// Each table row drives a newly started helper with one JSON object per line, then checks its
// answers, the desktop's accessibility settings or the sound server's volumes. The process lives
// in `helper_`: startHelper fills it, request and next talk to it, and stopHelper or terminate
// waits for its end and empties it, so one row can run several helpers. A duck request is not
// answered here, so rows poll the volume or make a round trip before they judge its effect. All
// rows share one SetUp, and with it the state folder and the accessibility connection.
constexpr double kTimeout = 10.0;
constexpr const char* kSecret = "hunter2";
const Volume kPlaying{52000, 39000};

// The user's setting, as the desktop's settings panel reads it.
std::string userScreenReaderSetting() {
  // Error text is captured too: the result is only compared with an earlier reading, never parsed.
  return run("gsettings get org.gnome.desktop.a11y.applications screen-reader-enabled 2>&1");
}

// A GTK 4 window with the focus in a password entry holding `text`.
class Gtk4PasswordApp {
 public:
  explicit Gtk4PasswordApp(const std::string& text)
      : process_({"/usr/bin/python3", GTK4_PASSWORD_APP, "Connexion GTK 4", text}, STDOUT_FILENO) {
    // Waits for the app's first line; if none comes in time, `ready_` stays false.
    auto line = process_.nextLine(FixtureApp::kReadyTimeoutSeconds);
    ready_ = line && json::parse(*line, nullptr, false).value("ready", false);
  }
  bool ready() const { return ready_; }

 private:
  HostProcess process_;
  bool ready_ = false;
};

class DesktopSafety : public ::testing::Test {
 public:  // the table's rows name the fixture's members
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    // What the helper lowers is kept in the user's state folder: a private one here.
    std::string pattern = (std::filesystem::temp_directory_path() / "helper-state.XXXXXX").string();
    // mkdtemp writes the final name into `pattern` itself. The variable is set before any helper
    // starts, since a process receives its environment at its start.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    state_ = pattern;
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    ax_ = openAtspi();
    ASSERT_TRUE(ax_);
  }
  void TearDown() override {
    // The helper goes first, as it may still use the state folder while it shuts down.
    stopHelper();
    std::filesystem::remove_all(state_);
  }

  // An ASSERT returns only from the function it stands in, so rows call this through
  // ASSERT_NO_FATAL_FAILURE to stop when the start fails.
  void startHelper() {
    helper_.emplace(HELPER_PATH);
    ASSERT_TRUE(helper_->running());
    auto start = readHelperStart(*helper_, kTimeout);
    ASSERT_EQ(start.fault, "") << json(start.events).dump();
  }
  // Does nothing without a helper, so a row, the table's loop and TearDown can each call it. It
  // waits for the process to end, which lets rows read the volumes right afterwards.
  void stopHelper() {
    if (!helper_) return;
    if (helper_->running()) {
      helper_->write("{\"type\":\"shutdown\"}\n");
      helper_->wait(kTimeout);
    }
    helper_.reset();
  }
  // A JSON null stands for no line within the timeout; answer relies on it to end its loop.
  json next() {
    auto line = helper_->nextLine(kTimeout);
    return line ? json::parse(*line) : json(nullptr);
  }
  void request(const json& line) { ASSERT_TRUE(helper_->write(line.dump() + "\n")); }
  // The answer of type `type`; other events on the way are dropped.
  json answer(const json& line, const std::string& type) {
    request(line);
    // The timeout applies to each event, not to the whole wait, so other events arriving in
    // between prolong it.
    for (json event = next(); event != nullptr; event = next())
      if (event["type"] == type) return event;
    return nullptr;
  }
  json context() {
    // The id is not checked on return: answers are matched by type, and one request is open at a
    // time.
    return answer({{"type", "getContext"}, {"requestId", 4}, {"rich", true}}, "context");
  }
  // A request answered at once: everything asked before it has been done.
  void roundTrip() {
    ASSERT_NE(answer({{"type", "getAccessibilityStatus"}}, "accessibilityStatus"), nullptr);
  }
  void duck(double level, std::vector<int> ownPids = {}) {
    request({{"type", "setAudioDucked"},
             {"enabled", true},
             {"level", level},
             {"rampMs", 0},
             {"ownPids", ownPids}});
  }
  // Needs a running helper. Returns its exit status, or -1 if it did not end in time, and empties
  // `helper_` either way.
  int terminate(int signal) {
    ::kill(helper_->pid(), signal);
    auto status = helper_->wait(kTimeout);
    helper_.reset();
    return status.value_or(-1);
  }

  // Rows of the table.
  void gtk3PasswordEntry() {
    FixtureApp app{"Connexion GTK 3"};
    ASSERT_TRUE(app.ready()) << app.error();
    ASSERT_TRUE(app.set("password", kSecret));
    ASSERT_TRUE(app.focus("password"));
    // The focus is confirmed before the helper starts, so its first look already finds the
    // password entry. `app` lives until the checks are over.
    ASSERT_TRUE(awaitFocusedRole(*ax_, "AXTextField"));
    expectNoSecret();
  }
  void gtk4PasswordEntry() {
    Gtk4PasswordApp app{kSecret};
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(awaitFocusedRole(*ax_, "AXTextField"));
    expectNoSecret();
  }
  void expectNoSecret() {
    ASSERT_NO_FATAL_FAILURE(startHelper());
    json found = context();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found["before"], nullptr) << found.dump();
    EXPECT_EQ(found["after"], nullptr) << found.dump();
    // Searches the whole answer, so the password is also caught in a field other than the two
    // above.
    EXPECT_EQ(found.dump().find(kSecret), std::string::npos) << found.dump();
    // Asks about the very text the entry holds, the case where an observation would confirm the
    // password. The 2 seconds lie well within the 10 that answer waits for an event.
    json observed = answer({{"type", "observeEdits"}, {"text", kSecret}, {"timeoutMs", 2000}},
                           "editObservation");
    EXPECT_EQ(observed["reason"], "unavailable") << observed.dump();
    stopHelper();
  }

  void browserBehindABridgelessApplication() {
    BrowserPage page;
    ASSERT_EQ(page.error(), "");
    ASSERT_TRUE(page.application(*ax_)) << "the browser never joined the accessibility bus";
    ASSERT_NO_FATAL_FAILURE(startHelper());  // the browser in front: its page tree opens
    ASSERT_TRUE(awaitFocusedRole(*ax_, "AXTextArea", 20)) << "the text area never had the focus";
    json inFront = context();
    // Shows that the page can be read while it is in front; without this, the nulls expected below
    // could simply mean that nothing was ever readable.
    ASSERT_EQ(inFront["reason"], "ok") << inFront.dump();

    WorkspacePeer bare("org.example.Bare", "Bare");  // an X client without the bridge
    ASSERT_TRUE(bare.ready());
    ASSERT_TRUE(bare.front());
    json behind = context();
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(behind["app"], "org.example.Bare") << behind.dump();
    EXPECT_EQ(behind["before"], nullptr) << behind.dump();
    EXPECT_EQ(behind["after"], nullptr) << behind.dump();
    EXPECT_EQ(behind.dump().find("deux"), std::string::npos) << behind.dump();
    stopHelper();
  }

  void screenReaderLeftAlone() {
    const auto flagBefore = session_.status().screenReaderEnabled();
    const std::string settingBefore = userScreenReaderSetting();
    // Two missing values would compare equal, so the checks below mean something only if the flag
    // could be read.
    ASSERT_TRUE(flagBefore.has_value());
    FixtureApp app{"Éditeur GTK"};
    ASSERT_TRUE(app.ready()) << app.error();
    ASSERT_TRUE(app.focus("entry"));
    // The enabler handles the application in front before `ready`.
    ASSERT_NO_FATAL_FAILURE(startHelper());
    roundTrip();
    EXPECT_EQ(session_.status().screenReaderEnabled(), flagBefore) << "after the enabler";
    EXPECT_EQ(userScreenReaderSetting(), settingBefore) << "after the enabler";
    // Both settings are read again after the exit, because a helper could also change them while
    // ending.
    EXPECT_EQ(terminate(SIGTERM), 0);
    EXPECT_EQ(session_.status().screenReaderEnabled(), flagBefore) << "after SIGTERM";
    EXPECT_EQ(userScreenReaderSetting(), settingBefore) << "after SIGTERM";
  }

  void endingSignalsRestoreTheSound() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      Player player;
      ASSERT_TRUE(player.ready());
      ASSERT_NO_FATAL_FAILURE(startHelper());
      duck(0.3);
      // Waits for the lowered volume first: a signal that came before the duck would leave the
      // volume untouched and the last check would pass for nothing.
      ASSERT_TRUE(player.volumeBecomes(scaledVolume(kPlaying, 0.3))) << strsignal(signal);
      EXPECT_EQ(terminate(signal), 0) << strsignal(signal);
      // Read once, without waiting: the volume has to be back by the time the process has ended.
      EXPECT_EQ(player.volume(), kPlaying) << strsignal(signal);
    }
  }

  void aVolumeTheUserChoseStays() {
    // Differs from both the playing volume and the lowered one, so a wrong restore and a missed
    // change each show up.
    const Volume chosen{58982, 58982};  // about 90 %
    for (const char* end : {"unduck", "shutdown"}) {
      Player player;
      ASSERT_TRUE(player.ready());
      ASSERT_NO_FATAL_FAILURE(startHelper());
      duck(0.3);
      ASSERT_TRUE(player.volumeBecomes(scaledVolume(kPlaying, 0.3))) << end;
      ASSERT_TRUE(setPlaybackVolume(player.pid(), chosen));
      ASSERT_TRUE(player.volumeBecomes(chosen)) << end;
      if (std::string(end) == "unduck") {
        request({{"type", "setAudioDucked"}, {"enabled", false}, {"rampMs", 0}});
        // Makes sure the unduck itself has been handled before stopHelper sends the shutdown,
        // which is the other case of this loop.
        roundTrip();
      }
      stopHelper();
      EXPECT_EQ(player.volume(), chosen) << end;
    }
  }

  void theHostsOwnPlaybackIsLeftAlone() {
    Player other;
    Player host;
    ASSERT_TRUE(other.ready() && host.ready());
    ASSERT_NO_FATAL_FAILURE(startHelper());
    duck(0.3, {host.pid()});
    // `other` proves that the duck took effect; only then does an unchanged `host` say anything.
    ASSERT_TRUE(other.volumeBecomes(scaledVolume(kPlaying, 0.3)));
    roundTrip();
    EXPECT_EQ(host.volume(), kPlaying);
    stopHelper();
    EXPECT_EQ(other.volume(), kPlaying);
  }

  // Another application playing at `kPlaying`.
  class Player {
   public:
    Player() {
      // Ready only once the server reports the volume that was set, so a later comparison does not
      // start from an older one.
      ready_ = peer_.play() && setPlaybackVolume(peer_.pid(), kPlaying) &&
               playbackVolumeBecomes(peer_.pid(), kPlaying);
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return peer_.pid(); }
    std::optional<Volume> volume() { return playbackVolume(peer_.pid()); }
    bool volumeBecomes(const Volume& expected) {
      return playbackVolumeBecomes(peer_.pid(), expected);
    }

   private:
    PulsePeer peer_;
    bool ready_ = false;
  };

  // The browser joins the bus only if accessibility is on at its start.
  SessionAccessibility session_{true};
  std::filesystem::path state_;
  std::unique_ptr<helper::atspi::AtspiAccessibility> ax_;
  std::optional<HostProcess> helper_;
};

TEST_F(DesktopSafety, NoSecretNoOtherApplicationsTextNoChangedSettingAndACleanExit) {
  struct Row {
    const char* name;
    void (DesktopSafety::*run)();
  };
  const Row rows[] = {
      {"GTK 3 password entry", &DesktopSafety::gtk3PasswordEntry},
      {"GTK 4 password entry", &DesktopSafety::gtk4PasswordEntry},
      {"browser behind an application without the bridge",
       &DesktopSafety::browserBehindABridgelessApplication},
      {"screen reader after the enabler and SIGTERM", &DesktopSafety::screenReaderLeftAlone},
      {"SIGTERM, SIGINT or SIGHUP during a duck", &DesktopSafety::endingSignalsRestoreTheSound},
      {"a volume the user chose during a duck", &DesktopSafety::aVolumeTheUserChoseStays},
      {"the host's own playback", &DesktopSafety::theHostsOwnPlaybackIsLeftAlone},
  };
  for (const Row& row : rows) {
    // Names the row in each failure, which matters because rows share checks such as
    // expectNoSecret.
    SCOPED_TRACE(row.name);
    (this->*row.run)();
    // A failed ASSERT ends only its row and may leave a helper running; it is stopped here so the
    // next row starts without one.
    stopHelper();
  }
}

}  // namespace
}  // namespace corvane::testing
