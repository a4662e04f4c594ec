#pragma once

// Drives `pulse_peer`, a process that opens sound streams on request, and reads the session's
// sound server as the user's volume controls show it (through `pactl`).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/host_process.h"

namespace corvane::testing {

class PulsePeer {
 public:
  static constexpr double kTimeoutSeconds = 10.0;
  // The test session's null output and null microphone.
  static constexpr const char* kMicrophone = "mic";
  static constexpr const char* kOutputMonitor = "spk.monitor";

  PulsePeer();
  pid_t pid() const { return process_.pid(); }
  // Opens a playback stream on the default output; true once it is connected.
  bool play();
  // Opens a recording stream from `device`; true once it is connected.
  bool record(const std::string& device);
  // Opens a level meter's stream (peak detection) from `device`.
  bool meter(const std::string& device);
  // Opens a recording stream from `device` and corks it.
  bool recordPaused(const std::string& device);

 private:
  bool request(const std::string& line);
  tools::HostProcess process_;
};

// What `pactl ARGUMENTS` printed; nothing when it failed.
std::optional<std::string> pactl(const std::string& arguments);

// The channel volumes of the playback stream of process `pid` (its first one), in the sound
// server's units (65536 = 100 %); nothing when it has none.
std::optional<std::vector<std::uint32_t>> playbackVolume(pid_t pid);
// The index of that stream.
std::optional<std::uint32_t> playbackIndex(pid_t pid);
// Waits a few seconds at most until they are `volume`; true once they are.
bool playbackVolumeBecomes(pid_t pid, const std::vector<std::uint32_t>& volume);
// `volume` at `level` of itself, channel by channel, rounded to the nearest unit.
std::vector<std::uint32_t> scaledVolume(const std::vector<std::uint32_t>& volume, double level);
// Sets them with `pactl`; true when it succeeded.
bool setPlaybackVolume(pid_t pid, const std::vector<std::uint32_t>& volume);

}  // namespace corvane::testing
