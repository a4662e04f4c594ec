#pragma once

#include <memory>
#include <string>

#include "platform/linux/binding_tap.h"

namespace corvane::helper::sway {

// The keyboard tap of a sway session. No Wayland client may read every key: the tap binds the
// keys it wants with sway at run time, over its IPC socket, and hears their presses and releases
// as sway's binding events.
class SwayEventTap final : public linuxdesktop::BindingEventTap {
 public:
  // `socketPath`: sway's IPC socket; `layout`: the seat's keymap, whose key codes the bindings
  // name; `posted`: the keys this process types, on a virtual keyboard whose keys sway binds too.
  SwayEventTap(std::string socketPath, linuxdesktop::KeyLayout layout,
               std::shared_ptr<linuxdesktop::PostedKeys> posted);
  ~SwayEventTap() override { stop(); }

  // While sway answers on its socket.
  bool mayWatchKeyboard() override;

  std::unique_ptr<linuxdesktop::TapConnection> openConnection(KeyHandler key,
                                                              Enabled enabled) override;

 private:
  const std::string socketPath_;
};

}  // namespace corvane::helper::sway
