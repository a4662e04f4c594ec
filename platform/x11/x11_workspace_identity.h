#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/x11/x11_workspace_props.h"

namespace corvane::helper::x11 {

// Who a top-level window belongs to.
struct AppIdentity {
  std::int32_t pid = 0;  // 0 when unknown
  // The Flatpak id, the toolkit's application id or desktop file, or a desktop entry named
  // after the window class, in that order; else the window class.
  std::optional<std::string> id;
  // The desktop entry's name, else the window class.
  std::optional<std::string> name;
};

// The process that owns `window`: what the server knows, else its `_NET_WM_PID` (a remote
// client); 0 when unknown.
std::int32_t windowPid(Display* display, const WorkspaceAtoms& atoms, Window window);

// `pid` is the window's (`windowPid`).
AppIdentity identifyWindow(Display* display, const WorkspaceAtoms& atoms, Window window,
                           std::int32_t pid);

}  // namespace corvane::helper::x11
