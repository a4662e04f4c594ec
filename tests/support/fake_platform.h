#pragma once

#include "helper/core/platform.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_audio_system.h"
#include "tests/support/fake_event_tap.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_key_synthesis.h"

namespace corvane::testing {

// A whole helper platform made of fakes: `platform` owns them, the pointers let a test drive
// them. Tests that build a `HelperApp` take their platform from here, so that a new port never
// leaves one of them with a missing piece.
struct FakePlatform {
  // `parentPid` stands for the host application's process.
  explicit FakePlatform(ManualLoop& loop, std::int32_t parentPid = 4000);

  FakeAccessibility* ax = nullptr;
  FakeWorkspace* workspace = nullptr;
  FakeAudioSystem* audio = nullptr;
  FakeEventTap* tap = nullptr;  // may watch the keyboard while `ax` is trusted, unless pinned
  FakePasteboard* pasteboard = nullptr;
  RecordingKeySynthesis* keys = nullptr;
  helper::HelperPlatform platform;
};

}  // namespace corvane::testing
