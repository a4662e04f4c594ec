#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::gnome {

// A GNOME Wayland session's ports: the clipboard and keystrokes through mutter's remote
// desktop interface, the front application from the accessibility bus, and shortcut taps
// handed over by the desktop's own custom shortcuts. Nothing outside a Wayland session, or
// when mutter's interface is not there (or lacks a method used), so that other connectors
// serve.
std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context);

}  // namespace corvane::helper::gnome
