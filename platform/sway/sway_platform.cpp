#include "platform/sway/sway_platform.h"

#include <cstdlib>

#include "platform/desktop_connections.h"
#include "platform/linux/posted_keys.h"
#include "platform/sway/sway_event_tap.h"
#include "platform/sway/sway_workspace.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_platform.h"
#include "platform/wayland/wlr_key_synthesis.h"
#include "platform/wayland/wlr_pasteboard.h"
#include "platform/wayland/wlr_toplevels.h"

namespace corvane::helper::sway {
namespace {

void connectIpc(HelperPlatform& platform, const std::shared_ptr<wayland::WaylandDisplay>& display,
                const BackendContext& context, const char* socket,
                wayland::WaylandKeySynthesis* keys) {
  auto ipc = SwayIpc::connect(socket);
  if (!ipc) return;
  if (auto toplevels = wayland::WlrToplevels::create(display)) {
    platform.workspace =
        std::make_unique<SwayWorkspace>(std::move(toplevels), std::move(*ipc), context.mainQueue);
    platform.sources.workspace = "sway";
  }
  if (!keys) return;  // the bindings name the keys of the seat's keymap
  auto posted = std::make_shared<linuxdesktop::PostedKeys>();
  keys->tellPostsTo(posted);
  platform.eventTap = std::make_unique<SwayEventTap>(
      socket, linuxdesktop::KeyLayout(keys->keymap().facts()), std::move(posted));
  platform.sources.eventTap = "sway";
}

// The IPC socket of the session's sway, which names it to the clients it starts, as i3 does;
// null outside sway.
const char* swaySocket() {
  const char* socket = std::getenv("SWAYSOCK");
  return socket && *socket ? socket : nullptr;
}

}  // namespace

std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context) {
  const char* socket = swaySocket();
  if (!socket) return nullptr;
  context.connections->claimWayland();
  std::shared_ptr<wayland::WaylandDisplay> display = context.connections->wayland();
  if (!display) return nullptr;
  auto platform = std::make_unique<HelperPlatform>();
  if ((platform->pasteboard = wayland::WlrPasteboard::create(display)))
    platform->sources.pasteboard = "wlroots";
  auto keys = wayland::WlrKeySynthesis::create(display);
  connectIpc(*platform, display, context, socket, keys.get());
  wayland::adoptKeys(*platform, std::move(keys));
  if (!platform->pasteboard && !platform->keySynthesis && !platform->workspace) return nullptr;
  return platform;
}

}  // namespace corvane::helper::sway
