/*
 * Asks accessibility for the application's focused window and then for that window's full-screen
 * attribute, giving up with false at the first step that yields nothing.
 */
#include "platform/macos/macos_front_window.h"

namespace corvane::helper::macos {

bool focusedWindowIsFullScreen(Accessibility& accessibility,
                               const std::optional<RunningApp>& front) {
  if (!accessibility.isProcessTrusted()) return false;
  if (!front) return false;
  AXElement app = accessibility.application(front->pid);
  accessibility.setMessagingTimeout(app, frontWindowReadTimeout);
  auto window = accessibility.copyAttribute(app, axattr::focusedWindow).as<AXElement>();
  if (!window || !*window) return false;
  // The window is an element of its own, so it gets its own time limit.
  accessibility.setMessagingTimeout(*window, frontWindowReadTimeout);
  return accessibility.copyAttribute(*window, axattr::fullScreen).as<bool>().value_or(false);
}

}  // namespace corvane::helper::macos
