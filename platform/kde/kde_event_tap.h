#pragma once

#include <memory>

#include "platform/linux/binding_tap.h"

namespace corvane::helper::kde {

// The keyboard tap of a KDE Plasma session: each key the tap wants is a global shortcut of
// its own, registered with kglobalaccel (which KWin hosts) over the session bus, heard as the
// service's pressed and released signals. kglobalaccel names keys as Qt does: the left and
// right keys of a modifier are one key to it, so either one triggers the shortcut, and a key
// with another modifier held is another shortcut. The release is told at the first release of
// any key after the press.
class KdeEventTap final : public linuxdesktop::BindingEventTap {
 public:
  // `facts`: the seat's keymap, whose symbols name the shortcuts; `posted`: the keys this
  // process types, which KWin hands to the shortcuts too.
  KdeEventTap(const linuxdesktop::KeymapFacts& facts,
              std::shared_ptr<linuxdesktop::PostedKeys> posted);
  ~KdeEventTap() override { stop(); }

  // While the shortcut service has an owner on the session bus.
  bool mayWatchKeyboard() override;

  std::unique_ptr<linuxdesktop::TapConnection> openConnection(KeyHandler key,
                                                              Enabled enabled) override;

  // The symbol that names the key at XKB key code `key`.
  linuxdesktop::KeySymbol symbolOf(unsigned key) const { return facts_.symbols[key][0]; }

 private:
  const linuxdesktop::KeymapFacts facts_;
};

}  // namespace corvane::helper::kde
