#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace corvane::helper {

// An output device as the backend numbers it. The service only keeps it to restore the device
// it ducked; no value is reserved for "none" (that is an absent optional).
using AudioDeviceId = std::uint32_t;

// What ducking needs from the desktop's audio system.
//
// Threading: called on the main queue only; every call answers before it returns (a backend
// that talks to a sound server waits for its reply) and there are no callbacks.
//
// Units are the product's: a level is a fraction of the device's normal level (1.0 = normal,
// 0 = silent), a ramp is in seconds and starts now. A status is 0 on success, otherwise the
// audio system's own code, which the service logs unchanged.
class AudioSystem {
 public:
  // Answered by a system that cannot duck at all.
  static constexpr std::int32_t unavailableStatus = -1;

  virtual ~AudioSystem() = default;

  // Whether this system can duck an output device. The service asks once.
  virtual bool duckingAvailable() = 0;

  // The processes recording from a microphone now, each once, in the system's order. A
  // recording of an output (a monitor) is not a microphone; a recorder whose process cannot be
  // told is left out.
  virtual std::vector<std::int32_t> microphoneRecorders() = 0;

  // The default output device; nothing when there is none or it cannot be read.
  virtual std::optional<AudioDeviceId> defaultOutput() = 0;

  // Ramps `device` to `level` over `rampSeconds`, leaving alone the sounds of the processes in
  // `spared` (the host's own).
  virtual std::int32_t duck(AudioDeviceId device, float level, float rampSeconds,
                            const std::set<std::int32_t>& spared) = 0;
  // Ramps `device` back to its normal level over `rampSeconds`.
  virtual std::int32_t restore(AudioDeviceId device, float rampSeconds) = 0;
};

}  // namespace corvane::helper
