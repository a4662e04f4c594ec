#include "platform/headless/headless_audio.h"

namespace corvane::helper::headless {
namespace {

bool isSystem(AudioObjectID object, const AudioPropertyAddress& address, std::uint32_t selector) {
  return object == audio::systemObject && address.selector == selector;
}

}  // namespace

// The system object answers as an audio system with nothing in it: an empty process list and
// no default device. No other object exists.
bool HeadlessAudio::hasProperty(AudioObjectID object, const AudioPropertyAddress& address) {
  return isSystem(object, address, audio::processObjectList) ||
         isSystem(object, address, audio::defaultOutputDevice);
}

std::optional<std::uint32_t> HeadlessAudio::propertyDataSize(AudioObjectID object,
                                                             const AudioPropertyAddress& address) {
  if (isSystem(object, address, audio::processObjectList)) return 0;
  if (isSystem(object, address, audio::defaultOutputDevice)) return 4;
  return std::nullopt;
}

std::optional<std::vector<std::uint32_t>> HeadlessAudio::readUInt32Array(
    AudioObjectID object, const AudioPropertyAddress& address, std::uint32_t) {
  if (isSystem(object, address, audio::processObjectList)) return std::vector<std::uint32_t>{};
  return std::nullopt;
}

std::optional<std::uint32_t> HeadlessAudio::readUInt32(AudioObjectID object,
                                                       const AudioPropertyAddress& address) {
  if (isSystem(object, address, audio::defaultOutputDevice)) return audio::noDevice;
  return std::nullopt;
}

}  // namespace corvane::helper::headless
