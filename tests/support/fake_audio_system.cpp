/*
 * Serves recorders and device levels from public members that tests fill in and read back. duck
 * and restore both go through setLevel, which logs the call first and changes the level only when
 * ducking is available and duckStatus is 0.
 */
#include "tests/support/fake_audio_system.h"

#include <algorithm>

namespace corvane::testing {
namespace {

constexpr float kNormalLevel = 1.0f;

}  // namespace

float FakeAudioSystem::level(AudioDeviceId device) const {
  auto it = levels.find(device);
  return it == levels.end() ? kNormalLevel : it->second;
}

bool FakeAudioSystem::duckingAvailable() {
  ++availabilityChecks;
  return hasDucking;
}

std::vector<std::int32_t> FakeAudioSystem::microphoneRecorders() {
  std::vector<std::int32_t> pids;
  for (const Recording& r : recordings) {
    // Monitor recordings and those without a pid are left out. A process with two microphone
    // recordings is listed once, at its first position.
    if (r.source != Source::microphone || !r.pid) continue;
    if (std::find(pids.begin(), pids.end(), *r.pid) == pids.end()) pids.push_back(*r.pid);
  }
  return pids;
}

std::int32_t FakeAudioSystem::duck(AudioDeviceId device, float level, float rampSeconds,
                                   const std::set<std::int32_t>& spared) {
  lastSpared = spared;
  return setLevel(device, level, rampSeconds);
}

std::int32_t FakeAudioSystem::restore(AudioDeviceId device, float rampSeconds) {
  return setLevel(device, kNormalLevel, rampSeconds);
}

std::int32_t FakeAudioSystem::setLevel(AudioDeviceId device, float level, float rampSeconds) {
  duckCalls.push_back({device, level, rampSeconds});
  if (!hasDucking) return unavailableStatus;
  if (duckStatus == 0) levels[device] = level;
  return duckStatus;
}

}  // namespace corvane::testing
