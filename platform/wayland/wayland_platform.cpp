#include "platform/wayland/wayland_platform.h"

#include <cstdlib>

#include "platform/linux/posted_keys.h"
#include "platform/wayland/sway_event_tap.h"
#include "platform/wayland/sway_workspace.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wlr_key_synthesis.h"
#include "platform/wayland/wlr_pasteboard.h"
#include "platform/wayland/wlr_toplevels.h"

namespace corvane::helper::wayland {
namespace {

void connectSway(HelperPlatform& platform, const std::shared_ptr<WaylandDisplay>& display,
                 const BackendContext& context, WlrKeySynthesis* keys) {
  // sway names its IPC socket to the clients it starts, as i3 does.
  const char* socket = std::getenv("SWAYSOCK");
  if (!socket || !*socket) return;
  auto ipc = SwayIpc::connect(socket);
  if (!ipc) return;
  if (auto toplevels = WlrToplevels::create(display)) {
    platform.workspace =
        std::make_unique<SwayWorkspace>(std::move(toplevels), std::move(*ipc), context.mainQueue);
    platform.sources.workspace = "sway";
    // The platform owns both; the workspace outlives every keystroke asked for.
    if (keys)
      keys->followFront(
          [workspace = platform.workspace.get()] { return workspace->frontmostApplication(); });
  }
  if (!keys) return;  // the bindings name the keys of the seat's keymap
  auto posted = std::make_shared<linuxdesktop::PostedKeys>();
  keys->tellPostsTo(posted);
  platform.eventTap = std::make_unique<SwayEventTap>(
      socket, linuxdesktop::KeyLayout(keys->keymap().facts()), std::move(posted));
  platform.sources.eventTap = "sway";
}

}  // namespace

std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context) {
  std::shared_ptr<WaylandDisplay> display = WaylandDisplay::connect(context.mainContext);
  if (!display) return nullptr;
  auto platform = std::make_unique<HelperPlatform>();
  if ((platform->pasteboard = WlrPasteboard::create(display)))
    platform->sources.pasteboard = "wlroots";
  auto keys = WlrKeySynthesis::create(display);
  connectSway(*platform, display, context, keys.get());
  if (keys) {
    platform->keySynthesis = std::move(keys);
    platform->sources.keySynthesis = "wlroots";
  }
  if (!platform->pasteboard && !platform->keySynthesis && !platform->workspace) return nullptr;
  return platform;
}

}  // namespace corvane::helper::wayland
