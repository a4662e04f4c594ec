#pragma once

#include "helper/watchers/audio_system.h"

namespace corvane::helper::headless {

// A machine without a desktop: no ducking, nobody recording, no default output.
class HeadlessAudio final : public AudioSystem {
 public:
  bool duckingAvailable() override;
  std::vector<std::int32_t> microphoneRecorders() override;
  std::optional<AudioDeviceId> defaultOutput() override;
  std::int32_t duck(AudioDeviceId device, float level, float rampSeconds,
                    const std::set<std::int32_t>& spared) override;
  std::int32_t restore(AudioDeviceId device, float rampSeconds) override;
};

}  // namespace corvane::helper::headless
