#include "tests/contract/audio_contract.h"

#include "platform/headless/headless_audio.h"
#include "tests/support/fake_audio_system.h"

namespace corvane::testing {
namespace {

// The fake plays its own peers: each recording is a new made-up process.
class FakeAudioTraits {
 public:
  explicit FakeAudioTraits(bool ducks = true) { fake_.hasDucking = ducks; }
  helper::AudioSystem& system() { return fake_; }
  bool canRecord() { return true; }
  std::int32_t record(AudioSource source) {
    fake_.addRecording(nextPid_, source == AudioSource::monitor
                                     ? FakeAudioSystem::Source::monitor
                                     : FakeAudioSystem::Source::microphone);
    return nextPid_++;
  }
  std::optional<float> level(helper::AudioDeviceId device) { return fake_.level(device); }

 private:
  FakeAudioSystem fake_;
  std::int32_t nextPid_ = 4000;
};

class FakeAudioWithoutDuckingTraits : public FakeAudioTraits {
 public:
  FakeAudioWithoutDuckingTraits() : FakeAudioTraits(false) {}
};

// No desktop: nobody can record and there is no device to look at.
class HeadlessAudioTraits {
 public:
  helper::AudioSystem& system() { return headless_; }
  bool canRecord() { return false; }
  std::int32_t record(AudioSource) { return 0; }
  std::optional<float> level(helper::AudioDeviceId) { return std::nullopt; }

 private:
  helper::headless::HeadlessAudio headless_;
};

using Backends =
    ::testing::Types<FakeAudioTraits, FakeAudioWithoutDuckingTraits, HeadlessAudioTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(Audio, AudioContract, Backends);

}  // namespace
}  // namespace corvane::testing
