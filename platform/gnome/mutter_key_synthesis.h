#pragma once

#include <memory>

#include "platform/gnome/mutter_remote_desktop.h"
#include "platform/wayland/layout_key_synthesis.h"
#include "platform/wayland/xkb_keymap.h"

namespace corvane::helper::gnome {

// Keystrokes on the virtual keyboard of a mutter remote desktop session, sent as evdev key
// codes, on the keys of the keymap mutter gives Wayland clients. mutter derives modifiers from
// the keys themselves, so no modifier state is sent.
class MutterKeySynthesis final : public wayland::LayoutKeySynthesis {
 public:
  MutterKeySynthesis(std::shared_ptr<MutterRemoteDesktop> session, wayland::XkbKeymap keymap);
  ~MutterKeySynthesis() override;
  MutterKeySynthesis(const MutterKeySynthesis&) = delete;
  MutterKeySynthesis& operator=(const MutterKeySynthesis&) = delete;

  const wayland::XkbKeymap& keymap() const { return keymap_; }

 private:
  void send(unsigned key, bool down) override;
  // mutter closed the session (the user stopped it from the desktop's indicator).
  bool keyboardReady() const override { return !session_->closed(); }

  std::shared_ptr<MutterRemoteDesktop> session_;
  wayland::XkbKeymap keymap_;
};

}  // namespace corvane::helper::gnome
