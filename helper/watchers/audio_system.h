#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::helper {

using AudioObjectID = std::uint32_t;

// Four-character codes as big-endian 32-bit values.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

namespace audio {
inline constexpr AudioObjectID systemObject = 1;
inline constexpr AudioObjectID noDevice = 0;

// Property selectors.
inline constexpr std::uint32_t processObjectList = fourCharCode("prs#");  // system: process objects
inline constexpr std::uint32_t isRunningInput = fourCharCode("piri");     // process: records audio
inline constexpr std::uint32_t processPid = fourCharCode("ppid");         // process: its pid
inline constexpr std::uint32_t defaultOutputDevice = fourCharCode("dOut");  // system: device

inline constexpr std::uint32_t scopeGlobal = fourCharCode("glob");
inline constexpr std::uint32_t elementMain = 0;

// Name of the device-ducking function among the loaded libraries.
inline constexpr std::string_view duckFunctionName = "AudioDeviceDuck";
}  // namespace audio

struct AudioPropertyAddress {
  std::uint32_t selector = 0;
  std::uint32_t scope = audio::scopeGlobal;
  std::uint32_t element = audio::elementMain;

  bool operator==(const AudioPropertyAddress&) const = default;
};

// The audio system's object properties and its device-ducking function. Main queue only.
// Reads answer nothing when the call fails.
class AudioSystem {
 public:
  // Ramps `device` to `level` (1.0 = normal) over `rampSeconds`, starting now; the status is
  // 0 on success.
  using DuckFunction =
      std::function<std::int32_t(AudioObjectID device, float level, float rampSeconds)>;

  virtual ~AudioSystem() = default;

  // Looks `name` up among the libraries already loaded; nothing when it is not there.
  virtual std::optional<DuckFunction> lookUpDuckFunction(std::string_view name) = 0;

  virtual bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address) = 0;
  // Size of the property's value, in bytes.
  virtual std::optional<std::uint32_t> propertyDataSize(AudioObjectID object,
                                                        const AudioPropertyAddress& address) = 0;
  // Up to `count` unsigned 32-bit values of an array property.
  virtual std::optional<std::vector<std::uint32_t>> readUInt32Array(
      AudioObjectID object, const AudioPropertyAddress& address, std::uint32_t count) = 0;
  // A 4-byte property as unsigned or signed.
  virtual std::optional<std::uint32_t> readUInt32(AudioObjectID object,
                                                  const AudioPropertyAddress& address) = 0;
  virtual std::optional<std::int32_t> readInt32(AudioObjectID object,
                                                const AudioPropertyAddress& address) = 0;
};

}  // namespace corvane::helper
