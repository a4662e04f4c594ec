#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "helper/watchers/audio_system.h"

namespace corvane::testing {

using helper::AudioDeviceId;

// The audio system as the helper relies on it: recordings of a microphone or of an output's
// monitor (some by a process that cannot be told), a default output, and device levels that
// each duck or restore sets when it answers `duckStatus` = 0.
class FakeAudioSystem final : public helper::AudioSystem {
 public:
  enum class Source { microphone, monitor };
  struct Recording {
    std::optional<std::int32_t> pid;
    Source source = Source::microphone;
  };
  // A restore is recorded at the normal level, 1.0.
  struct DuckCall {
    AudioDeviceId device;
    float level;
    float rampSeconds;
    bool operator==(const DuckCall&) const = default;
  };

  bool hasDucking = true;
  int availabilityChecks = 0;
  std::int32_t duckStatus = 0;
  std::vector<DuckCall> duckCalls;
  std::set<std::int32_t> lastSpared;  // of the last duck

  std::vector<Recording> recordings;  // in the order they started
  std::optional<AudioDeviceId> defaultDevice = 73;
  std::map<AudioDeviceId, float> levels;  // devices never touched are at 1.0

  void addRecording(std::optional<std::int32_t> pid, Source source = Source::microphone) {
    recordings.push_back({pid, source});
  }
  float level(AudioDeviceId device) const;

  bool duckingAvailable() override;
  std::vector<std::int32_t> microphoneRecorders() override;
  std::optional<AudioDeviceId> defaultOutput() override { return defaultDevice; }
  std::int32_t duck(AudioDeviceId device, float level, float rampSeconds,
                    const std::set<std::int32_t>& spared) override;
  std::int32_t restore(AudioDeviceId device, float rampSeconds) override;

 private:
  std::int32_t setLevel(AudioDeviceId device, float level, float rampSeconds);
};

}  // namespace corvane::testing
