#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "helper/watchers/audio_system.h"

namespace corvane::testing {

using helper::AudioObjectID;
using helper::AudioPropertyAddress;

// The audio system as the helper relies on it: objects with 32-bit properties (missing ones
// and failing reads included), a system object listing process objects, and a ducking
// function that records each call and answers `duckStatus`.
class FakeAudioSystem final : public helper::AudioSystem {
 public:
  struct DuckCall {
    AudioObjectID device;
    float level;
    float rampSeconds;
    bool operator==(const DuckCall&) const = default;
  };

  bool hasDuckFunction = true;
  std::int32_t duckStatus = 0;
  std::vector<DuckCall> duckCalls;
  std::vector<std::string> lookups;  // names asked for

  // Values of each (object, selector); a missing key is a property the object lacks.
  std::map<std::pair<AudioObjectID, std::uint32_t>, std::vector<std::uint32_t>> properties;
  // Properties whose size, or whose value, cannot be read.
  std::set<std::pair<AudioObjectID, std::uint32_t>> failingSizes;
  std::set<std::pair<AudioObjectID, std::uint32_t>> failingReads;

  FakeAudioSystem();

  void setDefaultOutput(AudioObjectID device);
  // Adds a process object to the system's list; an absent value is a property it lacks.
  void addProcess(AudioObjectID object, std::optional<std::uint32_t> runningInput,
                  std::optional<std::int32_t> pid);

  std::optional<DuckFunction> lookUpDuckFunction(std::string_view name) override;
  bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address) override;
  std::optional<std::uint32_t> propertyDataSize(AudioObjectID object,
                                                const AudioPropertyAddress& address) override;
  std::optional<std::vector<std::uint32_t>> readUInt32Array(AudioObjectID object,
                                                            const AudioPropertyAddress& address,
                                                            std::uint32_t count) override;
  std::optional<std::uint32_t> readUInt32(AudioObjectID object,
                                          const AudioPropertyAddress& address) override;
  std::optional<std::int32_t> readInt32(AudioObjectID object,
                                        const AudioPropertyAddress& address) override;

 private:
  const std::vector<std::uint32_t>* find(AudioObjectID object,
                                         const AudioPropertyAddress& address) const;
};

}  // namespace corvane::testing
