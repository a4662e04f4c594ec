#include "platform/x11/x11_platform.h"

#include "platform/linux/posted_keys.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_event_tap.h"
#include "platform/x11/x11_key_synthesis.h"
#include "platform/x11/x11_workspace.h"

namespace corvane::helper::x11 {

std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context) {
  auto display = X11Display::open();
  if (!display) return nullptr;
  auto main = std::make_shared<MainDisplay>(std::move(display), context.mainContext);
  // The tap tells this process's own keystrokes by what key synthesis posted.
  auto posted = std::make_shared<linuxdesktop::PostedKeys>();
  auto platform = std::make_unique<HelperPlatform>();
  platform->eventTap = std::make_unique<X11EventTap>(main, posted);
  platform->keySynthesis = std::make_unique<X11KeySynthesis>(main, posted);
  platform->workspace = std::make_unique<X11Workspace>(main, context.mainQueue);
  platform->pasteboard = X11Clipboard::create(main);
  platform->sources = {"X11", "X11", "X11", "X11", "", ""};
  return platform;
}

}  // namespace corvane::helper::x11
