/*
 * Runs one typed audio contract over three backends: a fake with ducking, the same fake without
 * it, and the headless one. Each traits class hands the contract the system under test and plays
 * the outside world for it, starting recordings and reading device levels. `canRecord` separates
 * the backends that can play a recording process from the one that can't, where the remaining
 * calls are inert.
 */
#include "tests/contract/audio_contract.h"
#include "tests/contract/backend_name.h"

#include "platform/headless/headless_audio.h"
#include "tests/support/fake_audio_system.h"

namespace corvane::testing {
namespace {

// The fake plays its own peers: each recording is a new made-up process.
class FakeAudioTraits {
 public:
  static constexpr const char* name = "fake";
  explicit FakeAudioTraits(bool ducks = true) { fake_.hasDucking = ducks; }
  helper::AudioSystem& system() { return fake_; }
  bool canRecord() { return true; }
  // Returns the pid it just used and then moves on, so the first recording is 4000 and the next
  // 4001; two calls never share a process.
  std::int32_t record(AudioSource source) {
    recordAgain(nextPid_, source);
    return nextPid_++;
  }
  // Takes a pid from the caller and leaves `nextPid_` alone, which lets one process hold a further
  // recording.
  void recordAgain(std::int32_t pid, AudioSource source) {
    fake_.addRecording(pid, source == AudioSource::monitor ? FakeAudioSystem::Source::monitor
                                                           : FakeAudioSystem::Source::microphone);
  }
  std::optional<float> level(helper::AudioDeviceId device) { return fake_.level(device); }

 private:
  FakeAudioSystem fake_;
  std::int32_t nextPid_ = 4000;
};

// Everything but the ducking flag and the name comes from the base, so a difference in behaviour
// between the two runs comes from that flag.
class FakeAudioWithoutDuckingTraits : public FakeAudioTraits {
 public:
  static constexpr const char* name = "fakeWithoutDucking";
  FakeAudioWithoutDuckingTraits() : FakeAudioTraits(false) {}
};

// No desktop: nobody can record and there is no device to look at.
class HeadlessAudioTraits {
 public:
  static constexpr const char* name = "headless";
  helper::AudioSystem& system() { return headless_; }
  bool canRecord() { return false; }
  std::int32_t record(AudioSource) { return 0; }
  void recordAgain(std::int32_t, AudioSource) {}
  // No level is reported for any device, which is distinct from a level of 0.
  std::optional<float> level(helper::AudioDeviceId) { return std::nullopt; }

 private:
  helper::headless::HeadlessAudio headless_;
};

using Backends =
    ::testing::Types<FakeAudioTraits, FakeAudioWithoutDuckingTraits, HeadlessAudioTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(Audio, AudioContract, Backends, BackendName);

}  // namespace
}  // namespace corvane::testing
