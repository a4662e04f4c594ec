#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "helper/keyboard/event_tap.h"
#include "platform/linux/key_layout.h"
#include "platform/linux/posted_keys.h"
#include "platform/linux/session_lock.h"
#include "platform/linux/threaded_tap.h"
#include "platform/x11/x11_display.h"

namespace corvane::helper::x11 {

// The keyboard tap of an X11 session. The tap opens its own connection on the tap thread and
// reads every keyboard's raw key events there; the keys to swallow are grabbed passively on
// that connection. Key states are read from the server through the main context's connection.
class X11EventTap final : public linuxdesktop::ThreadedEventTap {
 public:
  X11EventTap(std::shared_ptr<MainDisplay> main, std::shared_ptr<linuxdesktop::PostedKeys> posted);
  ~X11EventTap() override { stop(); }

  // Any X client may read every key, so this process may watch the keyboard whenever a
  // display answers.
  bool mayWatchKeyboard() override;

  std::unique_ptr<linuxdesktop::TapConnection> openConnection(KeyHandler key,
                                                              Enabled enabled) override;
  bool keyState(KeyStateSource source, std::uint16_t keyCode) override;
  std::uint64_t flagsState(KeyStateSource source) override;
  bool secureInputEnabled() override;
  void setSwallowedKeys(const std::set<std::int64_t>& keyCodes) override;
  Keystroke pasteKeystroke() override;
  bool mayBePasteKey(std::int64_t keyCode) override;
  std::set<std::int64_t> refusedSwallowedKeys() override;

  // Tap thread: the keys to grab now, the report of one another client holds, and the keymap
  // the tap's connection has read.
  std::set<std::int64_t> swallowedKeys();
  void grabRefused(std::int64_t keyCode);
  void layoutRead(std::shared_ptr<const linuxdesktop::KeyLayout> layout);

 private:
  // Secure input was on at the last look; the tap reports no key meanwhile.
  bool withheld() const override { return secure_; }

  std::shared_ptr<MainDisplay> main_;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
  std::mutex mutex_;
  std::set<std::int64_t> swallowed_;
  std::set<std::int64_t> refused_;
  std::shared_ptr<const linuxdesktop::KeyLayout> layout_;
  std::atomic<bool> secure_{false};
  linuxdesktop::SessionLock sessionLock_;
};

}  // namespace corvane::helper::x11
