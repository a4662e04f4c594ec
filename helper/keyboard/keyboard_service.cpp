#include "helper/keyboard/keyboard_service.h"

namespace corvane::helper {

KeyboardService::KeyboardService(MainQueue& mainQueue, Clock& clock, EventSink& events,
                                 Accessibility& accessibility, EventTap& eventTap)
    : mainQueue_(mainQueue),
      clock_(clock),
      events_(events),
      accessibility_(accessibility),
      eventTap_(eventTap) {}

KeyboardService::~KeyboardService() {
  // The tap's thread calls into this object: it must be gone first.
  if (watchdog_) watchdog_->cancel();
  stopTap();
}

bool KeyboardService::isTrusted() {
  return accessibility_.isProcessTrusted();
}

void KeyboardService::requestPermission() {
  accessibility_.promptForTrust();
}

bool KeyboardService::mayWatchKeyboard() {
  return eventTap_.mayWatchKeyboard();
}

}  // namespace corvane::helper
