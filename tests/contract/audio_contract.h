#pragma once

// What the audio service relies on from an audio system, as one typed suite. A backend joins
// it with a traits class that holds the system and plays the other applications:
//
//   helper::AudioSystem& system();
//   bool canRecord();                           // can a peer record here at all
//   std::int32_t record(AudioSource);           // a new process recording; its pid
//   void recordAgain(std::int32_t pid, AudioSource);  // another stream of that process
//   std::optional<float> level(AudioDeviceId);  // the device's level, 1.0 = normal
//
// A system that cannot duck must say so, and then refuse every duck and restore.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "helper/watchers/audio_system.h"

namespace corvane::testing {

// What a peer records from.
enum class AudioSource { microphone, monitor };

template <class Traits>
class AudioContract : public ::testing::Test {
 protected:
  static constexpr float kLevelTolerance = 0.01f;

  Traits traits;
  helper::AudioSystem& audio() { return traits.system(); }
};

TYPED_TEST_SUITE_P(AudioContract);

TYPED_TEST_P(AudioContract, NobodyRecordingMeansNoRecorders) {
  EXPECT_TRUE(this->audio().microphoneRecorders().empty());
}

// Only microphone recordings count, each process once, in the order they started.
TYPED_TEST_P(AudioContract, RecordersAreTheProcessesRecordingAMicrophone) {
  if (!this->traits.canRecord()) GTEST_SKIP() << "no peer can record here";
  using Source = AudioSource;
  // Processes are numbered from 0 as they first record.
  struct Recording {
    std::size_t process;
    Source source;
  };
  struct Case {
    const char* name;
    std::vector<Recording> recordings;
    std::vector<std::size_t> expected;  // processes
  };
  const Source mic = Source::microphone, monitor = Source::monitor;
  const std::vector<Case> cases = {
      {"one microphone", {{0, mic}}, {0}},
      {"a monitor is no microphone", {{0, monitor}}, {}},
      {"mixed, in order", {{0, mic}, {1, monitor}, {2, mic}}, {0, 2}},
      {"a process with two streams counts once", {{0, mic}, {1, mic}, {0, mic}}, {0, 1}},
      {"a monitor, then a microphone", {{0, monitor}, {0, mic}}, {0}},
  };
  for (const Case& c : cases) {
    TypeParam traits;
    std::vector<std::int32_t> pids, expected;
    for (const Recording& r : c.recordings) {
      if (r.process < pids.size()) {
        traits.recordAgain(pids[r.process], r.source);
      } else {
        pids.push_back(traits.record(r.source));
      }
    }
    for (std::size_t i : c.expected) expected.push_back(pids[i]);
    EXPECT_EQ(traits.system().microphoneRecorders(), expected) << c.name;
  }
}

TYPED_TEST_P(AudioContract, WithoutDuckingEveryDuckAndRestoreIsRefused) {
  if (this->audio().duckingAvailable()) GTEST_SKIP() << "this system ducks";
  const helper::AudioDeviceId device = this->audio().defaultOutput().value_or(1);
  EXPECT_NE(this->audio().duck(device, 0.3f, 0, {}), 0);
  EXPECT_NE(this->audio().restore(device, 0), 0);
  if (auto level = this->traits.level(device)) {
    EXPECT_NEAR(*level, 1.0f, this->kLevelTolerance) << "a refused duck changes nothing";
  }
}

// The default output goes to the requested level and back to normal, whatever the level.
TYPED_TEST_P(AudioContract, TheDefaultOutputDucksAndComesBack) {
  if (!this->audio().duckingAvailable()) GTEST_SKIP() << "this system cannot duck";
  const auto device = this->audio().defaultOutput();
  ASSERT_TRUE(device) << "a system that ducks has an output to duck";
  for (float level : {0.0f, 0.3f, 0.75f}) {
    EXPECT_EQ(this->audio().duck(*device, level, 0, {}), 0) << level;
    EXPECT_NEAR(this->traits.level(*device).value_or(-1), level, this->kLevelTolerance) << level;
    EXPECT_EQ(this->audio().restore(*device, 0), 0) << level;
    EXPECT_NEAR(this->traits.level(*device).value_or(-1), 1.0f, this->kLevelTolerance) << level;
  }
}

REGISTER_TYPED_TEST_SUITE_P(AudioContract, NobodyRecordingMeansNoRecorders,
                            RecordersAreTheProcessesRecordingAMicrophone,
                            WithoutDuckingEveryDuckAndRestoreIsRefused,
                            TheDefaultOutputDucksAndComesBack);

}  // namespace corvane::testing
