#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "platform/linux/key_layout.h"
#include "platform/linux/posted_keys.h"
#include "platform/linux/session_lock.h"
#include "platform/linux/threaded_tap.h"

namespace corvane::helper::linuxdesktop {

// The port half of a keyboard tap that hears only the keys it binds with the desktop (a
// compositor's run-time bindings, a global shortcut service): the shortcut keys, the keys to
// swallow, and while a shortcut is recorded the keys one is usually made of. Typing and the
// user's own paste keystroke go unseen, and a bound key never reaches the applications,
// whatever the key handler answers. Key states are those of the bound keys as the tap heard them.
// The backend's connection binds `keysToBind()` and hands each bound key's press and release
// to `deliver`.
class BindingEventTap : public ThreadedEventTap {
 public:
  // `layout`: the seat's keymap; `posted`: the keys this process types, which the desktop
  // hands to the bindings too.
  BindingEventTap(KeyLayout layout, std::shared_ptr<PostedKeys> posted);

  bool keyState(KeyStateSource source, std::uint16_t keyCode) override;
  std::uint64_t flagsState(KeyStateSource source) override;
  // The desktop runs no binding of this process while the session is locked: nothing to
  // withhold.
  bool secureInputEnabled() override;
  void setSwallowedKeys(const std::set<std::int64_t>& keyCodes) override;
  void setShortcutKeys(const std::set<std::int64_t>& keyCodes) override;
  // Meanwhile the modifier keys but Caps Lock, and F13 to F20, are bound (and so swallowed).
  void setRecording(bool recording) override;
  Keystroke pasteKeystroke() override;
  bool mayBePasteKey(std::int64_t keyCode) override { return layout_.mayBePasteKey(keyCode); }
  std::set<std::int64_t> refusedSwallowedKeys() override;

  // Any thread: the product keys bound now.
  std::set<std::int64_t> boundKeys();

  // Tap thread: the product keys to bind, the report of one the desktop refused, the keys
  // bound and those of them down now.
  std::set<std::int64_t> keysToBind();
  void bindingRefused(std::int64_t keyCode);
  void keysBound(const std::set<std::int64_t>& keyCodes);
  void keysDown(const XKeySet& down);
  const KeyLayout& layout() const { return layout_; }
  // Tap thread: a bound key (XKB key code) went down or up. `down`: the connection's keys held,
  // updated here. Handed to `handler` while `enabled` says so.
  void deliver(unsigned key, bool press, XKeySet& down, const KeyHandler& handler,
               const Enabled& enabled);

 private:
  const KeyLayout layout_;
  std::shared_ptr<PostedKeys> posted_;
  std::mutex mutex_;
  std::set<std::int64_t> swallowed_;
  std::set<std::int64_t> shortcuts_;
  bool recording_ = false;
  std::set<std::int64_t> refused_;
  std::set<std::int64_t> bound_;
  XKeySet down_;
  SessionLock sessionLock_;
};

}  // namespace corvane::helper::linuxdesktop
