#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/linux/key_layout.h"
#include "platform/linux/posted_keys.h"
#include "platform/linux/session_lock.h"
#include "platform/linux/threaded_tap.h"

namespace corvane::helper::wayland {

// The keyboard tap of a sway session. No Wayland client may read every key: the tap binds the
// shortcut keys and the keys to swallow with sway at run time, over its IPC socket, and hears
// their presses and releases as sway's binding events. It hears no other key, so typing and
// the user's own paste keystroke go unseen, and a bound key never reaches the applications,
// whatever the callback answers. Key states are those of the bound keys as the tap heard them.
class SwayEventTap final : public linuxdesktop::ThreadedEventTap {
 public:
  // `socketPath`: sway's IPC socket; `layout`: the seat's keymap, whose key codes the bindings
  // name; `posted`: the keys this process types, on a virtual keyboard whose keys sway binds too.
  SwayEventTap(std::string socketPath, linuxdesktop::KeyLayout layout,
               std::shared_ptr<linuxdesktop::PostedKeys> posted);

  // While sway answers on its socket.
  bool mayWatchKeyboard() override;

  std::unique_ptr<linuxdesktop::TapConnection> openConnection(Callback callback,
                                                              Enabled enabled) override;
  bool keyState(KeyStateSource source, std::uint16_t keyCode) override;
  std::uint64_t flagsState(KeyStateSource source) override;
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

  // Tap thread: the product keys to bind, the report of one sway refused, the keys bound and
  // those of them down now.
  std::set<std::int64_t> keysToBind();
  void bindingRefused(std::int64_t keyCode);
  void keysBound(const std::set<std::int64_t>& keyCodes);
  void keysDown(const linuxdesktop::XKeySet& down);
  const linuxdesktop::KeyLayout& layout() const { return layout_; }

 private:
  const std::string socketPath_;
  const linuxdesktop::KeyLayout layout_;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
  std::mutex mutex_;
  std::set<std::int64_t> swallowed_;
  std::set<std::int64_t> shortcuts_;
  bool recording_ = false;
  std::set<std::int64_t> refused_;
  std::set<std::int64_t> bound_;
  linuxdesktop::XKeySet down_;
  linuxdesktop::SessionLock sessionLock_;
};

}  // namespace corvane::helper::wayland
