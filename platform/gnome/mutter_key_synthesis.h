#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "helper/paste/key_synthesis.h"
#include "helper/system/running_app.h"
#include "platform/gnome/mutter_remote_desktop.h"
#include "platform/linux/held_keys.h"
#include "platform/wayland/xkb_keymap.h"

namespace corvane::helper::gnome {

// Keystrokes on the virtual keyboard of a mutter remote desktop session, sent as evdev key
// codes. Keys are chosen in the keymap mutter gives Wayland clients, as on X11: positions, the
// key that types v in the first group, modifiers by what they do. mutter derives modifiers
// from the keys themselves, so no modifier state is sent. mutter tells no client the other
// keyboards' modifiers: the session's flags are those of the keys held here.
class MutterKeySynthesis final : public KeySynthesis {
 public:
  MutterKeySynthesis(std::shared_ptr<MutterRemoteDesktop> session, wayland::XkbKeymap keymap);
  ~MutterKeySynthesis() override;
  MutterKeySynthesis(const MutterKeySynthesis&) = delete;
  MutterKeySynthesis& operator=(const MutterKeySynthesis&) = delete;

  Keystroke pasteKeystroke() override;
  bool mayBePasteKey(std::int64_t keyCode) override { return layout_.mayBePasteKey(keyCode); }
  Keystroke remotePasteKeystroke() override { return keystroke::controlV; }
  std::uint64_t combinedSessionFlags() override;
  KeyEventSource createSource() override;
  KeyEvent createKeyboardEvent(const KeyEventSource& source, std::uint16_t keyCode,
                               bool keyDown) override;
  void setType(const KeyEvent& event, std::uint32_t type) override;
  void setFlags(const KeyEvent& event, std::uint64_t flags) override;
  void post(const KeyEvent& event) override;

  // The front application, asked for each paste keystroke: terminal emulators paste with
  // Control+Shift+V. Without it, Control+V.
  using Front = std::function<std::optional<RunningApp>()>;
  void followFront(Front front) { front_ = std::move(front); }

  const wayland::XkbKeymap& keymap() const { return keymap_; }
  const linuxdesktop::XKeySet& held() const { return keys_.held(); }

 private:
  void send(unsigned key, bool down);

  std::shared_ptr<MutterRemoteDesktop> session_;
  wayland::XkbKeymap keymap_;
  linuxdesktop::KeyLayout layout_;
  linuxdesktop::HeldKeys keys_;
  Front front_;
};

}  // namespace corvane::helper::gnome
