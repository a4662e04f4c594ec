/*
 * Sends the key presses and releases chosen by the layout logic to the shared mutter session.
 */
#include "platform/gnome/mutter_key_synthesis.h"

namespace corvane::helper::gnome {

MutterKeySynthesis::MutterKeySynthesis(std::shared_ptr<MutterRemoteDesktop> session,
                                       wayland::XkbKeymap keymap)
    : LayoutKeySynthesis(linuxdesktop::KeyLayout(keymap.facts())),
      session_(std::move(session)),
      keymap_(std::move(keymap)) {}

MutterKeySynthesis::~MutterKeySynthesis() {
  // Done here because the base's destructor could no longer reach this class's send() or session_.
  releaseAll();
}

// XKB's key codes are evdev's plus 8.
void MutterKeySynthesis::send(unsigned key, bool down) {
  // XKB code 38 goes out as evdev 30.
  session_->notifyKeycode(key - 8, down);
}

}  // namespace corvane::helper::gnome
