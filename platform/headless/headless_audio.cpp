#include "platform/headless/headless_audio.h"

namespace corvane::helper::headless {

bool HeadlessAudio::duckingAvailable() {
  return false;
}

std::vector<std::int32_t> HeadlessAudio::microphoneRecorders() {
  return {};
}

std::optional<AudioDeviceId> HeadlessAudio::defaultOutput() {
  return std::nullopt;
}

std::int32_t HeadlessAudio::duck(AudioDeviceId, float, float, const std::set<std::int32_t>&) {
  return unavailableStatus;
}

std::int32_t HeadlessAudio::restore(AudioDeviceId, float) {
  return unavailableStatus;
}

}  // namespace corvane::helper::headless
