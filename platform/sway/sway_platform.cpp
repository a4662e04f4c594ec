#include "platform/sway/sway_platform.h"

#include <cstdlib>

#include "platform/kde/kde_event_tap.h"
#include "platform/kde/kde_workspace.h"
#include "platform/linux/posted_keys.h"
#include "platform/sway/sway_event_tap.h"
#include "platform/sway/sway_workspace.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_key_synthesis.h"
#include "platform/wayland/wlr_pasteboard.h"
#include "platform/wayland/wlr_toplevels.h"

namespace corvane::helper::sway {
namespace {

void connectSway(HelperPlatform& platform, const std::shared_ptr<wayland::WaylandDisplay>& display,
                 const BackendContext& context, wayland::WaylandKeySynthesis* keys) {
  // sway names its IPC socket to the clients it starts, as i3 does.
  const char* socket = std::getenv("SWAYSOCK");
  if (!socket || !*socket) return;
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

// KWin shows its window list and fake input only to the programs a desktop entry authorises;
// its shortcut service answers anyone on the session bus.
void connectKde(HelperPlatform& platform, const std::shared_ptr<wayland::WaylandDisplay>& display,
                const BackendContext& context, wayland::WaylandKeySynthesis* keys) {
  if (platform.workspace || platform.eventTap) return;  // sway's
  if (auto windows = kde::KdeWindows::create(display)) {
    platform.workspace = std::make_unique<kde::KdeWorkspace>(std::move(windows), context.mainQueue);
    platform.sources.workspace = "KWin";
  }
  // The shortcuts name the keys of the seat's keymap, which fake input types on.
  if (!keys || !keys->typesOnFakeInput()) return;
  auto posted = std::make_shared<linuxdesktop::PostedKeys>();
  auto tap = std::make_unique<kde::KdeEventTap>(keys->keymap().facts(), posted);
  if (!tap->mayWatchKeyboard()) return;
  keys->tellPostsTo(std::move(posted));
  platform.eventTap = std::move(tap);
  platform.sources.eventTap = "kglobalaccel";
}

}  // namespace

std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context) {
  std::shared_ptr<wayland::WaylandDisplay> display =
      wayland::WaylandDisplay::connect(context.mainContext);
  if (!display) return nullptr;
  auto platform = std::make_unique<HelperPlatform>();
  if ((platform->pasteboard = wayland::WlrPasteboard::create(display)))
    platform->sources.pasteboard = "wlroots";
  auto keys = wayland::WaylandKeySynthesis::create(display);
  connectSway(*platform, display, context, keys.get());
  connectKde(*platform, display, context, keys.get());
  // The platform owns both; the workspace outlives every keystroke asked for.
  if (keys && platform->workspace)
    keys->followFront(
        [workspace = platform->workspace.get()] { return workspace->frontmostApplication(); });
  if (keys) {
    platform->sources.keySynthesis = keys->system();
    platform->keySynthesis = std::move(keys);
  }
  if (!platform->pasteboard && !platform->keySynthesis && !platform->workspace) return nullptr;
  return platform;
}

}  // namespace corvane::helper::sway
