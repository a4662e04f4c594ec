#include "helper/keyboard/keyboard_service.h"

namespace corvane::helper {

KeyboardService::KeyboardService(Accessibility& accessibility) : accessibility_(accessibility) {}

bool KeyboardService::isTrusted() { return accessibility_.isProcessTrusted(); }

void KeyboardService::requestPermission() { accessibility_.promptForTrust(); }

void KeyboardService::start() {}

void KeyboardService::stop() {}

void KeyboardService::updateShortcuts(const std::vector<ShortcutSpec>&, double, double) {}

void KeyboardService::setCapture(bool) {}

void KeyboardService::setPasteWatch(bool) {}

}  // namespace corvane::helper
