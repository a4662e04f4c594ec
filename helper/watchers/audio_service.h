#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "common/main_queue.h"
#include "helper/protocol/event_sink.h"
#include "helper/system/workspace.h"
#include "helper/watchers/audio_system.h"

namespace corvane::helper {

inline constexpr const char* kDuckingUnavailableMessage =
    "AudioDeviceDuck absent — le son des autres applications ne sera pas atténué";
inline constexpr const char* kMicrophoneTakenPrefix = "Micro déjà pris par ";
inline constexpr const char* kMicrophoneTakenSuffix = " — son laissé tel quel";
inline constexpr const char* kDuckRefusedPrefix = "Atténuation refusée par CoreAudio (";
inline constexpr const char* kRestoreRefusedPrefix = "Restitution du son refusée par CoreAudio (";
inline constexpr const char* kStatusSuffix = ")";
inline constexpr const char* kUnnamedProcessPrefix = "pid ";

// Lowers the default output device while the host records, unless another process already
// records from a microphone, and brings the device back afterwards.
class AudioService {
 public:
  AudioService(MainQueue& mainQueue, EventSink& events, AudioSystem& audio, Workspace& workspace);
  ~AudioService();

  void setDucked(bool enabled, float level, float rampSeconds, double delaySeconds,
                 const std::set<std::int32_t>& ownPids);
  void restore();

 private:
  bool resolveDucking();
  void applyDuck(float level, float rampSeconds, const std::set<std::int32_t>& ownPids);
  void applyRestore(float rampSeconds);
  // The first process outside `ownPids` recording from a microphone, if any.
  std::optional<std::int32_t> otherRecordingProcess(const std::set<std::int32_t>& ownPids);
  std::string processName(std::int32_t pid);
  void cancelPending();

  MainQueue& mainQueue_;
  EventSink& events_;
  AudioSystem& audio_;
  Workspace& workspace_;

  // Asked of the audio system once, at first use.
  std::optional<bool> duckingAvailable_;
  std::optional<AudioDeviceId> duckedDevice_;
  TaskHandle pending_;
  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
