#include "platform/pulse/pulse_platform.h"

#include "platform/pulse/pulse_audio.h"

namespace corvane::helper::pulse {

std::unique_ptr<HelperPlatform> connectPulseAudio(const BackendContext&) {
  auto audio =
      PulseAudio::connect(PulseDuckStore(PulseDuckStore::standardFile()), currentProcessIds());
  if (!audio) return nullptr;
  auto platform = std::make_unique<HelperPlatform>();
  platform->audio = std::move(audio);
  platform->sources.audio = "PulseAudio";
  return platform;
}

}  // namespace corvane::helper::pulse
