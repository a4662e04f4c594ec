#include "helper/watchers/audio_service.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fake_audio_system.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAudioSystem;
using testing::FakeWorkspace;
using testing::ManualLoop;
using testing::RecordingSink;
using Call = FakeAudioSystem::DuckCall;
using Pids = std::set<std::int32_t>;

using Source = FakeAudioSystem::Source;

constexpr AudioDeviceId kSpeakers = 73;
constexpr float kDefaultRamp = 0.12f;

json log(const char* level, const std::string& message) {
  return {{"type", "log"}, {"level", level}, {"message", message}};
}

class AudioServiceTest : public ::testing::Test {
 protected:
  ManualLoop loop;
  RecordingSink events;
  FakeAudioSystem audio;
  FakeWorkspace workspace{loop};
  AudioService service{loop, events, audio, workspace};

  void duck(float level = 0, double delay = 0, Pids ownPids = {}, float ramp = kDefaultRamp) {
    service.setDucked(true, level, ramp, delay, ownPids);
  }
  void unduck(float ramp = kDefaultRamp) { service.setDucked(false, 0, ramp, 0, {}); }
};

TEST_F(AudioServiceTest, DuckingTwiceDucksOnceWhateverTheSecondLevel) {
  duck(0.3f);
  duck(0.6f);
  EXPECT_EQ(audio.duckCalls, (std::vector<Call>{{kSpeakers, 0.3f, kDefaultRamp}}));
  EXPECT_TRUE(events.take().empty());
}

TEST_F(AudioServiceTest, ADelayedDuckHappensAtItsTime) {
  duck(0.3f, 0.5);
  loop.advance(0.49);
  EXPECT_TRUE(audio.duckCalls.empty());
  loop.advance(0.01);
  EXPECT_EQ(audio.duckCalls, (std::vector<Call>{{kSpeakers, 0.3f, kDefaultRamp}}));
}

TEST_F(AudioServiceTest, ADelayedDuckKeepsTheOwnProcessesOfItsRequest) {
  audio.addRecording(500);  // the host's own recording
  Pids own{500};
  service.setDucked(true, 0.3f, kDefaultRamp, 0.5, own);
  own.clear();  // the caller's set is gone by the time the duck runs
  loop.advance(0.5);
  EXPECT_EQ(audio.duckCalls, (std::vector<Call>{{kSpeakers, 0.3f, kDefaultRamp}}));
  EXPECT_TRUE(events.take().empty());
}

TEST_F(AudioServiceTest, DisablingBeforeTheDelayCancelsTheDuckAndRestoresNothing) {
  duck(0.3f, 0.5);
  loop.advance(0.2);
  unduck();
  loop.advance(2.0);
  EXPECT_TRUE(audio.duckCalls.empty());
  EXPECT_TRUE(events.take().empty());
}

TEST_F(AudioServiceTest, AnImmediateRequestReplacesADelayedOne) {
  duck(0.3f, 0.5);
  loop.advance(0.2);
  duck(0.6f, 0, {}, 0.25f);
  EXPECT_EQ(audio.duckCalls, (std::vector<Call>{{kSpeakers, 0.6f, 0.25f}}));
  loop.advance(2.0);
  EXPECT_EQ(audio.duckCalls.size(), 1u) << "the delayed duck was cancelled";
}

TEST_F(AudioServiceTest, RestoreCancelsADelayedDuck) {
  duck(0.3f, 0.5);
  service.restore();
  loop.advance(2.0);
  EXPECT_TRUE(audio.duckCalls.empty());
}

TEST_F(AudioServiceTest, DisablingRampsBackAndRestoreDoesItAtOnce) {
  duck(0.3f);
  // The default device changes meanwhile: the ducked one is the one brought back.
  audio.defaultDevice = 99;
  unduck();
  duck(0.3f);
  service.restore();
  EXPECT_EQ(audio.duckCalls, (std::vector<Call>{{kSpeakers, 0.3f, kDefaultRamp},
                                                {kSpeakers, 1.0f, kDefaultRamp},
                                                {99, 0.3f, kDefaultRamp},
                                                {99, 1.0f, 0.0f}}));
  EXPECT_TRUE(events.take().empty());
}

TEST_F(AudioServiceTest, NothingToRestoreWhenNeverDucked) {
  unduck();
  service.restore();
  EXPECT_TRUE(audio.duckCalls.empty());
  EXPECT_TRUE(events.take().empty());
}

TEST_F(AudioServiceTest, ARefusedDuckIsWarnedAndTheNextRequestTriesAgain) {
  audio.duckStatus = -50;
  duck(0.3f);
  EXPECT_EQ(events.take(),
            std::vector<json>{log("warn", "Atténuation refusée par CoreAudio (-50)")});
  unduck();
  EXPECT_EQ(audio.duckCalls.size(), 1u) << "a refused duck leaves nothing to restore";
  audio.duckStatus = 0;
  duck(0.3f);
  EXPECT_EQ(audio.duckCalls.size(), 2u);
}

TEST_F(AudioServiceTest, ARefusedRestoreIsWarnedAndCountsAsRestored) {
  duck(0.3f);
  audio.duckStatus = -66;
  unduck();
  EXPECT_EQ(events.take(),
            std::vector<json>{log("warn", "Restitution du son refusée par CoreAudio (-66)")});
  service.restore();
  EXPECT_EQ(audio.duckCalls.size(), 2u);
  audio.duckStatus = 0;
  duck(0.5f);
  EXPECT_EQ(audio.duckCalls.back(), (Call{kSpeakers, 0.5f, kDefaultRamp}));
}

TEST_F(AudioServiceTest, NoDefaultDeviceMeansNoDuckAndNoLog) {
  audio.defaultDevice = std::nullopt;
  duck(0.3f);
  EXPECT_TRUE(audio.duckCalls.empty());
  EXPECT_TRUE(events.take().empty());
}

TEST_F(AudioServiceTest, UnavailableDuckingIsWarnedOnceAndAskedOnce) {
  audio.hasDucking = false;
  duck(0.3f);
  duck(0.3f, 0.5);
  unduck();
  service.restore();
  loop.advance(1.0);
  EXPECT_EQ(events.take(),
            std::vector<json>{log("warn",
                                  "AudioDeviceDuck absent — le son des autres applications ne "
                                  "sera pas atténué")});
  EXPECT_EQ(audio.availabilityChecks, 1);
  EXPECT_TRUE(audio.duckCalls.empty());
}

TEST_F(AudioServiceTest, RestoreAsksForDuckingWhenNothingElseDid) {
  audio.hasDucking = false;
  service.restore();
  EXPECT_EQ(events.ofType("log").size(), 1u);
  EXPECT_EQ(audio.availabilityChecks, 1);
}

// The microphone check: which recorders count as another process recording.
TEST_F(AudioServiceTest, AnotherProcessRecordingPreventsTheDuck) {
  const std::string busy = "Micro déjà pris par ";
  const std::string left = " — son laissé tel quel";
  const Pids own{500, 501};
  struct Case {
    const char* name;
    std::function<void(FakeAudioSystem&, FakeWorkspace&)> setUp;
    std::optional<std::string> blockedBy;  // nothing: the duck happens
  };
  const std::vector<Case> cases = {
      {"named application",
       [](auto& a, auto& w) {
         w.add({777, std::string("com.example.rec"), std::string("Enregistreur"), {}});
         a.addRecording(500);
         a.addRecording(777);
       },
       "Enregistreur"},
      {"no such application", [](auto& a, auto&) { a.addRecording(777); }, "pid 777"},
      {"application without a name",
       [](auto& a, auto& w) {
         w.add({778, std::string("com.example.rec"), std::nullopt, {}});
         a.addRecording(778);
       },
       "pid 778"},
      {"first in the system's order",
       [](auto& a, auto&) {
         a.addRecording(779);
         a.addRecording(777);
       },
       "pid 779"},
      {"only own processes record",
       [](auto& a, auto&) {
         a.addRecording(500);
         a.addRecording(501);
       },
       std::nullopt},
      {"others record an output's monitor",
       [](auto& a, auto&) { a.addRecording(777, Source::monitor); }, std::nullopt},
      {"a recorder whose process cannot be told",
       [](auto& a, auto&) { a.addRecording(std::nullopt); }, std::nullopt},
      {"nobody records", [](auto&, auto&) {}, std::nullopt},
  };
  for (const Case& c : cases) {
    ManualLoop caseLoop;
    RecordingSink caseEvents;
    FakeAudioSystem caseAudio;
    FakeWorkspace caseWorkspace{caseLoop};
    c.setUp(caseAudio, caseWorkspace);
    AudioService caseService{caseLoop, caseEvents, caseAudio, caseWorkspace};
    caseService.setDucked(true, 0.3f, kDefaultRamp, 0, own);
    if (c.blockedBy) {
      EXPECT_TRUE(caseAudio.duckCalls.empty()) << c.name;
      EXPECT_EQ(caseEvents.take(), std::vector<json>{log("info", busy + *c.blockedBy + left)})
          << c.name;
    } else {
      EXPECT_EQ(caseAudio.duckCalls, (std::vector<Call>{{kSpeakers, 0.3f, kDefaultRamp}}))
          << c.name;
      EXPECT_TRUE(caseEvents.take().empty()) << c.name;
    }
  }
}

TEST_F(AudioServiceTest, ARefusalForAnotherRecorderIsRetriedByTheNextRequest) {
  audio.addRecording(777);
  duck(0.3f);
  EXPECT_EQ(events.take().size(), 1u);
  audio.recordings.clear();
  duck(0.3f);
  EXPECT_EQ(audio.duckCalls.size(), 1u);
}

}  // namespace
}  // namespace corvane::helper
