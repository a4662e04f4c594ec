#include "helper/watchers/audio_service.h"

#include <utility>

namespace corvane::helper {
namespace {

constexpr std::uint32_t kBytesPerObject = 4;

}  // namespace

AudioService::AudioService(MainQueue& mainQueue, EventSink& events, AudioSystem& audio,
                           Workspace& workspace)
    : mainQueue_(mainQueue), events_(events), audio_(audio), workspace_(workspace) {}

AudioService::~AudioService() {
  pending_.cancel();
}

void AudioService::cancelPending() {
  pending_.cancel();
  pending_ = TaskHandle();
}

bool AudioService::resolveDuckFunction() {
  if (!duckFunctionResolved_) {
    duckFunctionResolved_ = true;
    duckFunction_ = audio_.lookUpDuckFunction(audio::duckFunctionName);
    if (!duckFunction_) events_.log(level::warn, kDuckFunctionMissingMessage);
  }
  return duckFunction_.has_value();
}

void AudioService::setDucked(bool enabled, float level, float rampSeconds, double delaySeconds,
                             const std::set<std::int32_t>& ownPids) {
  cancelPending();
  if (!resolveDuckFunction()) return;
  if (!enabled) {
    applyRestore(rampSeconds);
    return;
  }
  // Already ducked: a second request, even at another level, changes nothing.
  if (duckedDevice_) return;
  if (!(delaySeconds > 0)) {
    applyDuck(level, rampSeconds, ownPids);
    return;
  }
  pending_ = mainQueue_.postAfter(delaySeconds, lifetime_.bind([this, level, rampSeconds, ownPids] {
    pending_ = TaskHandle();
    applyDuck(level, rampSeconds, ownPids);
  }));
}

void AudioService::restore() {
  cancelPending();
  if (resolveDuckFunction()) applyRestore(0);
}

void AudioService::applyDuck(float level, float rampSeconds,
                             const std::set<std::int32_t>& ownPids) {
  if (!duckFunction_ || duckedDevice_) return;
  if (auto recording = otherRecordingProcess(ownPids)) {
    events_.log(helper::level::info,
                kMicrophoneTakenPrefix + processName(*recording) + kMicrophoneTakenSuffix);
    return;
  }
  auto device = audio_.readUInt32(audio::systemObject, {audio::defaultOutputDevice});
  if (!device || *device == audio::noDevice) return;
  std::int32_t status = (*duckFunction_)(*device, level, rampSeconds);
  if (status == 0) {
    duckedDevice_ = *device;
  } else {
    events_.log(helper::level::warn, kDuckRefusedPrefix + std::to_string(status) + kStatusSuffix);
  }
}

void AudioService::applyRestore(float rampSeconds) {
  if (!duckFunction_ || !duckedDevice_) return;
  // Whatever the answer, the device no longer counts as ducked.
  AudioObjectID device = *std::exchange(duckedDevice_, std::nullopt);
  std::int32_t status = (*duckFunction_)(device, normalLevel, rampSeconds);
  if (status != 0)
    events_.log(level::warn, kRestoreRefusedPrefix + std::to_string(status) + kStatusSuffix);
}

std::optional<std::int32_t> AudioService::otherRecordingProcess(
    const std::set<std::int32_t>& ownPids) {
  const AudioPropertyAddress list{audio::processObjectList};
  if (!audio_.hasProperty(audio::systemObject, list)) return std::nullopt;
  auto size = audio_.propertyDataSize(audio::systemObject, list);
  if (!size || *size == 0) return std::nullopt;
  auto objects = audio_.readUInt32Array(audio::systemObject, list, *size / kBytesPerObject);
  if (!objects) return std::nullopt;
  for (AudioObjectID object : *objects) {
    auto running = audio_.readUInt32(object, {audio::isRunningInput});
    if (!running || *running == 0) continue;
    auto pid = audio_.readInt32(object, {audio::processPid});
    if (!pid || ownPids.count(*pid)) continue;
    return pid;
  }
  return std::nullopt;
}

std::string AudioService::processName(std::int32_t pid) {
  auto app = workspace_.application(pid);
  if (app && app->localizedName) return *app->localizedName;
  return kUnnamedProcessPrefix + std::to_string(pid);
}

}  // namespace corvane::helper
