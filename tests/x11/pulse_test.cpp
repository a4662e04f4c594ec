// The PulseAudio backend against the test session's sound server: the audio contract, then
// what only a real server shows (other applications' streams and their exact volumes, streams
// starting during a duck, a ramp, a killed helper's duck undone at the next start).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/pulse/pulse_audio.h"
#include "tests/contract/audio_contract.h"
#include "tests/contract/backend_name.h"
#include "tests/support/desktop.h"
#include "tests/x11/pulse_peer.h"

namespace corvane::testing {
namespace {

using helper::pulse::PulseAudio;
using helper::pulse::PulseDuckStore;
using Volume = std::vector<std::uint32_t>;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_DESKTOP(); }
};
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// A private folder for the saved volumes, removed afterwards.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pulse-test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool eventually(const std::function<bool()>& done, double seconds = 5.0) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return done();
}

std::unique_ptr<PulseAudio> connectWith(const std::filesystem::path& file,
                                        helper::ProcessIds ids = {::getpid(), ::getppid()}) {
  return PulseAudio::connect(PulseDuckStore(file), ids);
}

// The level of a device is the level of a peer playing on it, against its volume at start.
class PulseAudioTraits {
 public:
  static constexpr const char* name = "pulse";

  PulseAudioTraits() {
    audio_ = connectWith(directory_.path() / "ducked.json");
    EXPECT_TRUE(audio_) << "no sound server";
    EXPECT_TRUE(player_.play());
    normal_ = playbackVolume(player_.pid()).value_or(Volume{});
  }
  helper::AudioSystem& system() { return *audio_; }
  bool canRecord() { return true; }
  std::int32_t record(AudioSource source) {
    auto peer = std::make_unique<PulsePeer>();
    std::int32_t pid = peer->pid();
    recorders_[pid] = std::move(peer);
    recordAgain(pid, source);
    return pid;
  }
  void recordAgain(std::int32_t pid, AudioSource source) {
    EXPECT_TRUE(recorders_.at(pid)->record(
        source == AudioSource::microphone ? PulsePeer::kMicrophone : PulsePeer::kOutputMonitor));
  }
  std::optional<float> level(helper::AudioDeviceId) {
    auto now = playbackVolume(player_.pid());
    if (!now || normal_.empty() || now->empty()) return std::nullopt;
    return float(now->front()) / float(normal_.front());
  }

 private:
  TempDirectory directory_;
  std::unique_ptr<PulseAudio> audio_;
  PulsePeer player_;
  Volume normal_;
  std::map<std::int32_t, std::unique_ptr<PulsePeer>> recorders_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, AudioContract, PulseAudioTraits, BackendName);

namespace {

class PulseDucking : public ::testing::Test {
 protected:
  void SetUp() override {
    audio = connectWith(file());
    ASSERT_TRUE(audio);
    device = audio->defaultOutput();
    ASSERT_TRUE(device);
  }
  std::filesystem::path file() const { return directory.path() / "state" / "ducked.json"; }
  // A peer playing at `volume`.
  std::unique_ptr<PulsePeer> player(const Volume& volume) {
    auto peer = std::make_unique<PulsePeer>();
    EXPECT_TRUE(peer->play());
    EXPECT_TRUE(setPlaybackVolume(peer->pid(), volume));
    EXPECT_TRUE(eventually([&] { return playbackVolume(peer->pid()) == volume; }));
    return peer;
  }
  static Volume scaled(const Volume& volume, double level) {
    Volume result;
    for (auto value : volume) result.push_back(std::uint32_t(std::lround(value * level)));
    return result;
  }

  TempDirectory directory;
  std::unique_ptr<PulseAudio> audio;
  std::optional<helper::AudioDeviceId> device;
};

// Other applications go down to the level and come back to exactly what they had, uneven
// channels included; the host's own stream is left alone.
TEST_F(PulseDucking, OtherStreamsGoDownAndComeBackExactly) {
  const Volume uneven{45875, 26214}, full{65536, 65536}, host{50000, 50000};
  auto first = player(uneven);
  auto second = player(full);
  auto hostPlayer = player(host);
  audio = nullptr;  // one connection at a time
  audio = connectWith(file(), {::getpid(), hostPlayer->pid()});
  ASSERT_TRUE(audio);

  ASSERT_EQ(audio->duck(*device, 0.25f, 0, {}), 0);
  EXPECT_EQ(playbackVolume(first->pid()), scaled(uneven, 0.25));
  EXPECT_EQ(playbackVolume(second->pid()), scaled(full, 0.25));
  EXPECT_EQ(playbackVolume(hostPlayer->pid()), host) << "the host's stream is not another's";

  ASSERT_EQ(audio->restore(*device, 0), 0);
  EXPECT_EQ(playbackVolume(first->pid()), uneven);
  EXPECT_EQ(playbackVolume(second->pid()), full);
  EXPECT_EQ(playbackVolume(hostPlayer->pid()), host);
  EXPECT_FALSE(std::filesystem::exists(file())) << "nothing left to restore";
}

TEST_F(PulseDucking, AStreamThatStartsDuringADuckIsLoweredToo) {
  ASSERT_EQ(audio->duck(*device, 0.5f, 0, {}), 0);
  PulsePeer late;
  ASSERT_TRUE(late.play());
  const Volume full{65536, 65536};
  EXPECT_TRUE(eventually([&] { return playbackVolume(late.pid()) == scaled(full, 0.5); }))
      << "at " << ::testing::PrintToString(playbackVolume(late.pid()));
  ASSERT_EQ(audio->restore(*device, 0), 0);
  EXPECT_EQ(playbackVolume(late.pid()), full);
}

// The volume moves over the ramp, not at once, and ends exactly at the level.
TEST_F(PulseDucking, ARampEndsAtTheLevel) {
  const Volume full{65536, 65536};
  auto peer = player(full);
  ASSERT_EQ(audio->duck(*device, 0.2f, 2.0f, {}), 0);
  EXPECT_NE(playbackVolume(peer->pid()), scaled(full, 0.2)) << "lowered at once";
  EXPECT_TRUE(eventually([&] { return playbackVolume(peer->pid()) == scaled(full, 0.2); }));
  ASSERT_EQ(audio->restore(*device, 0.1f), 0);
  EXPECT_TRUE(eventually([&] { return playbackVolume(peer->pid()) == full; }));
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(file()); }));
}

// The sound server keeps volumes: a helper that never restored leaves what it lowered on disk,
// privately, and the next one puts it back as it starts.
TEST_F(PulseDucking, AKilledHelpersDuckIsUndoneAtTheNextStart) {
  const Volume uneven{60000, 30000};
  auto peer = player(uneven);
  ASSERT_EQ(audio->duck(*device, 0.1f, 0, {}), 0);
  audio = nullptr;  // gone without restoring
  EXPECT_EQ(playbackVolume(peer->pid()), scaled(uneven, 0.1));

  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  audio = connectWith(file());
  ASSERT_TRUE(audio);
  EXPECT_EQ(playbackVolume(peer->pid()), uneven);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// What is on disk only names streams; a stream now played by another process is not touched.
TEST_F(PulseDucking, SavedStreamsOfAnotherProcessAreLeftAlone) {
  const Volume low{6554, 6554};
  auto peer = player(low);
  auto index = playbackIndex(peer->pid());
  ASSERT_TRUE(index);
  PulseDuckStore(file()).save({{*index, peer->pid() + 100000, "", {1, 2}, {65536, 65536}, low}});
  audio = nullptr;
  audio = connectWith(file());
  EXPECT_EQ(playbackVolume(peer->pid()), low);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// The server's volume memory, loaded for one test.
class VolumeMemory {
 public:
  VolumeMemory() {
    if (auto index = pactl("load-module module-stream-restore restore_device=false"))
      module_ = std::stoi(*index);
  }
  ~VolumeMemory() {
    if (module_) pactl("unload-module " + std::to_string(*module_));
  }
  bool loaded() const { return module_.has_value(); }

 private:
  std::optional<int> module_;
};

// The server remembers each application's last volume: a stream that ended while lowered must
// not leave its application quiet the next time it plays.
TEST_F(PulseDucking, TheVolumeRememberedForAStreamThatEndedIsPutBack) {
  VolumeMemory memory;
  ASSERT_TRUE(memory.loaded());
  const Volume chosen{40000, 40000};
  auto first = player(chosen);
  ASSERT_EQ(audio->duck(*device, 0.25f, 0, {}), 0);
  ASSERT_EQ(playbackVolume(first->pid()), scaled(chosen, 0.25));
  const pid_t ended = first->pid();
  first = nullptr;  // ends while lowered
  ASSERT_TRUE(eventually([&] { return !playbackVolume(ended); }));
  ASSERT_EQ(audio->restore(*device, 0), 0);

  PulsePeer next;
  ASSERT_TRUE(next.play());
  EXPECT_EQ(playbackVolume(next.pid()), chosen);
}

// Only a running recording of a microphone counts: a level meter or a paused recording does not.
TEST_F(PulseDucking, LevelMetersAndPausedRecordingsAreNotRecorders) {
  struct Case {
    const char* name;
    std::function<bool(PulsePeer&)> start;
    bool counts;
  };
  const Case cases[] = {
      {"recording", [](PulsePeer& p) { return p.record(PulsePeer::kMicrophone); }, true},
      {"level meter", [](PulsePeer& p) { return p.meter(PulsePeer::kMicrophone); }, false},
      {"paused", [](PulsePeer& p) { return p.recordPaused(PulsePeer::kMicrophone); }, false},
  };
  for (const Case& c : cases) {
    PulsePeer peer;
    ASSERT_TRUE(c.start(peer)) << c.name;
    auto recorders = audio->microphoneRecorders();
    bool counted = std::find(recorders.begin(), recorders.end(), peer.pid()) != recorders.end();
    EXPECT_EQ(counted, c.counts) << c.name;
  }
}

// A sound server of the test's own, that the test can stop and start again; this process and
// its peers use it while it lives.
class PrivateSoundServer {
 public:
  PrivateSoundServer() : socket_(directory_.path() / "native") {
    const char* previous = std::getenv("PULSE_SERVER");
    if (previous) previous_ = previous;
    ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
  }
  ~PrivateSoundServer() {
    stop();
    if (previous_) ::setenv("PULSE_SERVER", previous_->c_str(), 1);
  }
  bool start() {
    std::string protocol =
        "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1";
    std::vector<std::string> args = {
        "pulseaudio",         "-n",
        "--daemonize=no",     "--exit-idle-time=-1",
        "--use-pid-file=no",  "--disable-shm=yes",
        "--load=" + protocol, "--load=module-null-sink sink_name=private"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Off the session bus, where the session's own server holds the name.
    std::vector<char*> env;
    for (char** variable = environ; *variable; ++variable)
      if (!std::string_view(*variable).starts_with("DBUS_SESSION_BUS_ADDRESS="))
        env.push_back(*variable);
    env.push_back(nullptr);
    int failed = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    return eventually([] { return pactl("info").has_value(); }, 10.0);
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  TempDirectory directory_;
  std::filesystem::path socket_;
  std::optional<std::string> previous_;
  pid_t pid_ = -1;
};

// A sound server that restarts is connected to again at the next request.
TEST(PulseReconnection, ARestartedServerIsConnectedAgain) {
  PrivateSoundServer server;
  ASSERT_TRUE(server.start());
  TempDirectory directory;
  auto audio = connectWith(directory.path() / "ducked.json");
  ASSERT_TRUE(audio);
  ASSERT_TRUE(audio->defaultOutput());

  server.stop();
  EXPECT_FALSE(audio->defaultOutput()) << "no server";
  EXPECT_NE(audio->duck(0, 0.5f, 0, {}), 0);

  ASSERT_TRUE(server.start());
  PulsePeer peer;
  ASSERT_TRUE(peer.play());
  auto device = audio->defaultOutput();
  ASSERT_TRUE(device);
  ASSERT_EQ(audio->duck(*device, 0.5f, 0, {}), 0);
  EXPECT_EQ(playbackVolume(peer.pid()), (Volume{32768, 32768}));
  ASSERT_EQ(audio->restore(*device, 0), 0);
  EXPECT_EQ(playbackVolume(peer.pid()), (Volume{65536, 65536}));
}

}  // namespace
}  // namespace corvane::testing
