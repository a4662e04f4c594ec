#pragma once

#include "helper/keyboard/event_tap.h"

namespace corvane::helper::headless {

// A machine without a desktop has no keyboard to watch: the tap is refused, no key is down
// and secure input is off. Its paste keystroke is the key catalogue's.
class HeadlessEventTap final : public EventTap {
 public:
  bool mayWatchKeyboard() override { return false; }
  bool start(TapHandlers) override { return false; }
  void stop() override {}
  void setEnabled(bool) override {}
  bool isEnabled() override { return false; }
  bool keyState(KeyStateSource, std::uint16_t) override { return false; }
  std::uint64_t flagsState(KeyStateSource) override { return 0; }
  bool secureInputEnabled() override { return false; }
  void setSwallowedKeys(const std::set<std::int64_t>&) override {}
  std::set<std::int64_t> refusedSwallowedKeys() override { return {}; }
  Keystroke pasteKeystroke() override { return keystroke::commandV; }
};

}  // namespace corvane::helper::headless
