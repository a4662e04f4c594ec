#include "helper/core/platform.h"
#include "platform/headless/headless_accessibility.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_event_tap.h"
#include "platform/headless/headless_key_synthesis.h"
#include "platform/headless/headless_pasteboard.h"
#include "platform/headless/headless_workspace.h"

namespace corvane::helper {

std::unique_ptr<HelperPlatform> makeHelperPlatform(MainQueue&) {
  auto platform = std::make_unique<HelperPlatform>();
  platform->accessibility = std::make_unique<headless::HeadlessAccessibility>();
  platform->workspace = std::make_unique<headless::HeadlessWorkspace>();
  platform->audio = std::make_unique<headless::HeadlessAudio>();
  platform->eventTap = std::make_unique<headless::HeadlessEventTap>();
  platform->pasteboard = std::make_unique<headless::HeadlessPasteboard>();
  platform->keySynthesis = std::make_unique<headless::HeadlessKeySynthesis>();
  return platform;
}

}  // namespace corvane::helper
