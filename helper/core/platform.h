#pragma once

#include <memory>

#include "common/main_queue.h"
#include "helper/keyboard/event_tap.h"
#include "helper/paste/key_synthesis.h"
#include "helper/paste/pasteboard.h"
#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"
#include "helper/watchers/audio_system.h"
#include "helper/watchers/process_ids.h"

namespace corvane::helper {

// The system the helper runs on: one implementation of every port.
struct HelperPlatform {
  std::unique_ptr<Accessibility> accessibility;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<AudioSystem> audio;
  ProcessIds processIds = currentProcessIds();
  std::unique_ptr<EventTap> eventTap;
  std::unique_ptr<Pasteboard> pasteboard;
  std::unique_ptr<KeySynthesis> keySynthesis;
};

// Provided by the desktop backend the program is linked with.
std::unique_ptr<HelperPlatform> makeHelperPlatform(MainQueue& mainQueue);

}  // namespace corvane::helper
