#include "tests/support/fake_audio_system.h"

#include <algorithm>

namespace corvane::testing {

namespace audio = helper::audio;

FakeAudioSystem::FakeAudioSystem() {
  properties[{audio::systemObject, audio::processObjectList}] = {};
  setDefaultOutput(73);
}

void FakeAudioSystem::setDefaultOutput(AudioObjectID device) {
  properties[{audio::systemObject, audio::defaultOutputDevice}] = {device};
}

void FakeAudioSystem::addProcess(AudioObjectID object, std::optional<std::uint32_t> runningInput,
                                 std::optional<std::int32_t> pid) {
  properties[{audio::systemObject, audio::processObjectList}].push_back(object);
  if (runningInput) properties[{object, audio::isRunningInput}] = {*runningInput};
  if (pid) properties[{object, audio::processPid}] = {static_cast<std::uint32_t>(*pid)};
}

std::optional<FakeAudioSystem::DuckFunction> FakeAudioSystem::lookUpDuckFunction(
    std::string_view name) {
  lookups.emplace_back(name);
  if (!hasDuckFunction || name != audio::duckFunctionName) return std::nullopt;
  return DuckFunction([this](AudioObjectID device, float level, float rampSeconds) {
    duckCalls.push_back({device, level, rampSeconds});
    return duckStatus;
  });
}

const std::vector<std::uint32_t>* FakeAudioSystem::find(AudioObjectID object,
                                                        const AudioPropertyAddress& address) const {
  // Every property lives in the global scope of the main element.
  if (address.scope != audio::scopeGlobal || address.element != audio::elementMain) return nullptr;
  auto it = properties.find({object, address.selector});
  return it == properties.end() ? nullptr : &it->second;
}

bool FakeAudioSystem::hasProperty(AudioObjectID object, const AudioPropertyAddress& address) {
  return find(object, address) != nullptr;
}

std::optional<std::uint32_t> FakeAudioSystem::propertyDataSize(
    AudioObjectID object, const AudioPropertyAddress& address) {
  const auto* values = find(object, address);
  if (!values || failingSizes.count({object, address.selector})) return std::nullopt;
  return static_cast<std::uint32_t>(values->size() * 4);
}

std::optional<std::vector<std::uint32_t>> FakeAudioSystem::readUInt32Array(
    AudioObjectID object, const AudioPropertyAddress& address, std::uint32_t count) {
  const auto* values = find(object, address);
  if (!values || failingReads.count({object, address.selector})) return std::nullopt;
  auto end = values->begin() + std::min<std::size_t>(count, values->size());
  return std::vector<std::uint32_t>(values->begin(), end);
}

std::optional<std::uint32_t> FakeAudioSystem::readUInt32(AudioObjectID object,
                                                         const AudioPropertyAddress& address) {
  const auto* values = find(object, address);
  if (!values || values->size() != 1 || failingReads.count({object, address.selector}))
    return std::nullopt;
  return values->front();
}

std::optional<std::int32_t> FakeAudioSystem::readInt32(AudioObjectID object,
                                                       const AudioPropertyAddress& address) {
  auto value = readUInt32(object, address);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

}  // namespace corvane::testing
