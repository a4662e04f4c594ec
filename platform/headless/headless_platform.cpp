#include "platform/headless/headless_platform.h"

#include "platform/headless/headless_accessibility.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_event_tap.h"
#include "platform/headless/headless_key_synthesis.h"
#include "platform/headless/headless_pasteboard.h"
#include "platform/headless/headless_workspace.h"

namespace corvane::helper::headless {

std::unique_ptr<HelperPlatform> connectHelper(const BackendContext&) {
  auto platform = std::make_unique<HelperPlatform>();
  platform->accessibility = std::make_unique<HeadlessAccessibility>();
  platform->workspace = std::make_unique<HeadlessWorkspace>();
  platform->audio = std::make_unique<HeadlessAudio>();
  platform->eventTap = std::make_unique<HeadlessEventTap>();
  platform->pasteboard = std::make_unique<HeadlessPasteboard>();
  platform->keySynthesis = std::make_unique<HeadlessKeySynthesis>();
  platform->sources = {kSource, kSource, kSource, kSource, kSource, kSource};
  return platform;
}

}  // namespace corvane::helper::headless
