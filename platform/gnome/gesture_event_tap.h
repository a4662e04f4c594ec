#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/file_descriptor.h"
#include "platform/linux/key_layout.h"
#include "platform/linux/threaded_tap.h"

namespace corvane::helper::gnome {

// The keyboard tap of a GNOME session, where no client may watch keys nor register a global
// shortcut: the user binds a custom shortcut of the desktop to the gesture command, which asks
// the helper over a local socket (gesture_channel.h); each request from this user becomes a
// press and release of a configured shortcut key, which the gesture engine sees as a tap. A
// custom shortcut fires once on press: there is no hold. No other key is heard, none is
// swallowed, and key states are always up.
class GestureEventTap final : public linuxdesktop::ThreadedEventTap {
 public:
  // Nothing when the socket cannot be made (no runtime folder, or one others may enter).
  static std::unique_ptr<GestureEventTap> listen(linuxdesktop::KeyLayout layout);
  ~GestureEventTap() override;

  bool mayWatchKeyboard() override { return true; }
  std::unique_ptr<linuxdesktop::TapConnection> openConnection(KeyHandler key,
                                                              Enabled enabled) override;
  bool keyState(KeyStateSource, std::uint16_t) override { return false; }
  std::uint64_t flagsState(KeyStateSource) override { return 0; }
  bool secureInputEnabled() override { return false; }
  void setSwallowedKeys(const std::set<std::int64_t>&) override {}
  std::set<std::int64_t> refusedSwallowedKeys() override { return {}; }
  void setShortcutKeys(const std::set<std::int64_t>& keyCodes) override;
  Keystroke pasteKeystroke() override;
  bool mayBePasteKey(std::int64_t keyCode) override { return layout_.mayBePasteKey(keyCode); }

  // Tap thread: the configured shortcut keys.
  std::set<std::int64_t> shortcutKeys();
  const std::string& path() const { return path_; }

 private:
  GestureEventTap(int socket, std::string path, linuxdesktop::KeyLayout layout);

  struct SocketFile {
    dev_t device;
    ino_t inode;
  };

  FileDescriptor socket_;
  const std::string path_;
  std::optional<SocketFile> bound_;  // the file the socket's name was bound to
  const linuxdesktop::KeyLayout layout_;
  std::mutex mutex_;
  std::set<std::int64_t> shortcuts_;
};

}  // namespace corvane::helper::gnome
