#pragma once

#include "helper/watchers/audio_system.h"

namespace corvane::helper::headless {

// A machine without a desktop: no ducking function, no audio process, no default output
// device.
class HeadlessAudio final : public AudioSystem {
 public:
  std::optional<DuckFunction> lookUpDuckFunction(std::string_view) override { return std::nullopt; }
  bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address) override;
  std::optional<std::uint32_t> propertyDataSize(AudioObjectID object,
                                                const AudioPropertyAddress& address) override;
  std::optional<std::vector<std::uint32_t>> readUInt32Array(AudioObjectID object,
                                                            const AudioPropertyAddress& address,
                                                            std::uint32_t count) override;
  std::optional<std::uint32_t> readUInt32(AudioObjectID object,
                                          const AudioPropertyAddress& address) override;
  std::optional<std::int32_t> readInt32(AudioObjectID, const AudioPropertyAddress&) override {
    return std::nullopt;
  }
};

}  // namespace corvane::helper::headless
