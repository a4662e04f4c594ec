/*
 * Ducks the default output device, at once or after a delay, and later restores that same device.
 * setDucked and restore both begin by cancelling a waiting duck and then check that ducking is
 * available. The conditions for ducking are tested in applyDuck, when the delay is over.
 * duckedDevice_ is set only while a duck is in effect, and it decides whether a new duck or a
 * restore has anything to do.
 */
#include "helper/watchers/audio_service.h"

#include <algorithm>
#include <utility>

namespace corvane::helper {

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

// The answer is cached, so the warning is logged at most once per service.
bool AudioService::resolveDucking() {
  if (!duckingAvailable_) {
    duckingAvailable_ = audio_.duckingAvailable();
    if (!*duckingAvailable_) events_.log(level::warn, kDuckingUnavailableMessage);
  }
  return *duckingAvailable_;
}

void AudioService::setDucked(bool enabled, float level, float rampSeconds, double delaySeconds,
                             const std::set<std::int32_t>& ownPids) {
  // Cancelling comes first so that a disable during the delay drops the waiting duck. A repeated
  // enable restarts the delay: with 0.5 s, a second call at 0.3 s ducks at 0.8 s.
  cancelPending();
  if (!resolveDucking()) return;
  if (!enabled) {
    applyRestore(rampSeconds);
    return;
  }
  // Already ducked: a second request, even at another level, changes nothing.
  if (duckedDevice_) return;
  // Written as a negation so that a NaN delay ducks at once, as zero and negative ones do.
  if (!(delaySeconds > 0)) {
    applyDuck(level, rampSeconds, ownPids);
    return;
  }
  // The set is captured by copy, because the caller's reference may be gone when the task runs.
  pending_ = mainQueue_.postAfter(delaySeconds, lifetime_.bind([this, level, rampSeconds, ownPids] {
    pending_ = TaskHandle();
    applyDuck(level, rampSeconds, ownPids);
  }));
}

void AudioService::restore() {
  cancelPending();
  if (resolveDucking()) applyRestore(0);
}

void AudioService::applyDuck(float level, float rampSeconds,
                             const std::set<std::int32_t>& ownPids) {
  // Reached only once ducking was found available.
  if (duckedDevice_) return;
  // Looked up when the duck is applied, so a process that began recording during the delay also
  // prevents it.
  if (auto recording = otherRecordingProcess(ownPids)) {
    events_.log(helper::level::info,
                kMicrophoneTakenPrefix + processName(*recording) + kMicrophoneTakenSuffix);
    return;
  }
  auto device = audio_.defaultOutput();
  if (!device) return;
  std::int32_t status = audio_.duck(*device, level, rampSeconds, ownPids);
  // Only an accepted duck is remembered. After a refusal there is nothing to restore, and a later
  // enable tries again.
  if (status == 0) {
    duckedDevice_ = *device;
  } else {
    events_.log(helper::level::warn, kDuckRefusedPrefix + std::to_string(status) + kStatusSuffix);
  }
}

// Acts on the device that was ducked, even if the default output has changed since; with none
// ducked, the audio system is not called.
void AudioService::applyRestore(float rampSeconds) {
  if (!duckedDevice_) return;
  // Whatever the answer, the device no longer counts as ducked.
  AudioDeviceId device = *std::exchange(duckedDevice_, std::nullopt);
  std::int32_t status = audio_.restore(device, rampSeconds);
  if (status != 0)
    events_.log(level::warn, kRestoreRefusedPrefix + std::to_string(status) + kStatusSuffix);
}

std::optional<std::int32_t> AudioService::otherRecordingProcess(
    const std::set<std::int32_t>& ownPids) {
  auto recorders = audio_.microphoneRecorders();
  // With own pids 10 and 11 and recorders 10 and 42, this finds 42.
  auto other = std::find_if(recorders.begin(), recorders.end(),
                            [&](std::int32_t pid) { return !ownPids.count(pid); });
  if (other == recorders.end()) return std::nullopt;
  return *other;
}

// An application the workspace does not know, or one without a display name, is logged by number,
// such as "pid 42".
std::string AudioService::processName(std::int32_t pid) {
  auto app = workspace_.application(pid);
  if (app && app->localizedName) return *app->localizedName;
  return kUnnamedProcessPrefix + std::to_string(pid);
}

}  // namespace corvane::helper
