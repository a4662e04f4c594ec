// The real helper with the session's sound server: "setAudioDucked" lowers another
// application's stream and puts back exactly its volume; another recording refuses the duck,
// the host's own does not; shutdown, end of input and the next start after a kill restore it.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/support/helper_start.h"
#include "tests/x11/pulse_peer.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using tools::HostProcess;
using Volume = std::vector<std::uint32_t>;

// Upper bound in seconds on each wait for the helper's start lines or its exit.
constexpr double kTimeout = 10.0;
// The two channels differ on purpose: a restore that set one common volume for both would fail the
// comparison.
const Volume kPlaying{52000, 39000};

// Each test gets a playing stream at a known volume and a helper started after it, so the helper
// always finds the same sound state. Tests talk to the helper in JSON lines and judge the result
// by asking the sound server, not the helper.
class HelperDucking : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    // The helper keeps what it lowered in the user's state folder: a private one here.
    std::string pattern = (std::filesystem::temp_directory_path() / "helper-state.XXXXXX").string();
    // `mkdtemp` replaces the XXXXXX in place, so `state` can be taken from `pattern` only after
    // this call. The environment variable must be set before `start()`, since the helper inherits
    // it when it is launched.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    state = pattern;
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(setPlaybackVolume(player.pid(), kPlaying));
    // Setting the volume and seeing it reported are separate steps; waiting here means the helper
    // starts only once the volume to restore is in force.
    ASSERT_TRUE(playbackVolumeBecomes(player.pid(), kPlaying));
    start();
  }
  void TearDown() override {
    // `helper` is empty when `SetUp` stopped early, and no longer running in the tests that end it
    // themselves. The folder goes only after the wait, as a live helper may still use it.
    if (helper && helper->running()) {
      helper->closeInput();
      helper->wait(kTimeout);
    }
    std::filesystem::remove_all(state);
  }

  // Also called a second time within a test: `emplace` replaces the previous process object, while
  // the state folder stays the same.
  void start() {
    helper.emplace(HELPER_PATH);
    ASSERT_TRUE(helper->running());
    auto start = readHelperStart(*helper, kTimeout);
    ASSERT_EQ(start.fault, "") << json(start.events).dump();
  }
  void send(const json& request) { helper->write(request.dump() + "\n"); }
  void duck(double level, std::vector<int> ownPids = {}) {
    // A ramp of 0 asks for the change without a fade.
    send({{"type", "setAudioDucked"},
          {"enabled", true},
          {"level", level},
          {"rampMs", 0},
          {"ownPids", ownPids}});
  }
  // A single reading, for moments when the volume must already be right; `volumeBecomes` polls
  // instead, for changes still under way.
  std::optional<Volume> volume() { return playbackVolume(player.pid()); }
  bool volumeBecomes(const Volume& expected) {
    return playbackVolumeBecomes(player.pid(), expected);
  }
  std::vector<json> linesUntilQuiet() {
    std::vector<json> events;
    for (const auto& line : helper->linesUntilQuiet(0.5)) events.push_back(json::parse(line));
    return events;
  }

  std::filesystem::path state;
  PulsePeer player;
  std::optional<HostProcess> helper;
};

TEST_F(HelperDucking, ADuckLowersAnotherApplicationAndPutsItsVolumeBackExactly) {
  duck(0.2);
  EXPECT_TRUE(volumeBecomes(scaledVolume(kPlaying, 0.2)));
  send({{"type", "setAudioDucked"}, {"enabled", false}});  // with the default ramp
  EXPECT_TRUE(volumeBecomes(kPlaying));
  EXPECT_TRUE(linesUntilQuiet().empty()) << "nothing to report";
}

TEST_F(HelperDucking, AnotherRecordingRefusesTheDuckButTheHostsOwnDoesNot) {
  PulsePeer recorder;
  ASSERT_TRUE(recorder.record(PulsePeer::kMicrophone));
  duck(0.2);
  // Waiting for the output to go quiet also gives the helper time to act, so the unchanged volume
  // checked next means a refusal and not a slow duck.
  EXPECT_EQ(
      linesUntilQuiet(),
      (std::vector<json>{{{"type", "log"},
                          {"level", "info"},
                          {"message", "Micro déjà pris par pid " + std::to_string(recorder.pid()) +
                                          " — son laissé tel quel"}}}));
  EXPECT_EQ(volume(), kPlaying);

  // The same recording is still open; only its listing among the host's own processes changes the
  // outcome.
  duck(0.2, {recorder.pid()});
  EXPECT_TRUE(volumeBecomes(scaledVolume(kPlaying, 0.2)));
}

TEST_F(HelperDucking, ShutdownRestoresTheSound) {
  duck(0.3);
  ASSERT_TRUE(volumeBecomes(scaledVolume(kPlaying, 0.3)));
  send({{"type", "shutdown"}});
  EXPECT_EQ(helper->wait(kTimeout), 0);
  // Read once, without polling: the volume has to be back before the helper exits.
  EXPECT_EQ(volume(), kPlaying);
}

TEST_F(HelperDucking, TheEndOfInputRestoresTheSound) {
  duck(0.3);
  ASSERT_TRUE(volumeBecomes(scaledVolume(kPlaying, 0.3)));
  helper->closeInput();
  EXPECT_EQ(helper->wait(kTimeout), 0);
  EXPECT_EQ(volume(), kPlaying);
}

// A killed helper cannot restore; the next one does as it starts.
TEST_F(HelperDucking, TheNextStartRestoresWhatAKilledHelperLowered) {
  duck(0.3);
  ASSERT_TRUE(volumeBecomes(scaledVolume(kPlaying, 0.3)));
  ::kill(helper->pid(), SIGKILL);
  helper->wait(kTimeout);
  // Shows that the kill left the volume lowered, so the restore seen below can only come from the
  // new start.
  EXPECT_EQ(volume(), scaledVolume(kPlaying, 0.3));
  start();
  EXPECT_EQ(volume(), kPlaying);
}

}  // namespace
}  // namespace corvane::testing
