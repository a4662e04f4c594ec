/*
 * Assembles a helper platform around one mutter session, which the pasteboard and the key
 * synthesis share. Without a Wayland display or that session the result is null, but the
 * workspace, the keys and the event tap may each be absent while the rest still serves. The tap is
 * only tried once the keys exist, because it listens with the layout of their keymap.
 */
#include "platform/gnome/gnome_platform.h"

#include <cstdlib>
#include <string_view>

#include "platform/desktop_connections.h"
#include "platform/gnome/gesture_event_tap.h"
#include "platform/gnome/gnome_keymap.h"
#include "platform/gnome/gnome_workspace.h"
#include "platform/gnome/mutter_key_synthesis.h"
#include "platform/gnome/mutter_pasteboard.h"
#include "platform/gnome/mutter_remote_desktop.h"

namespace corvane::helper::gnome {
namespace {

// The start log's name for the tap: a command the desktop's shortcuts run.
constexpr const char* kGestureSource = "commande GNOME";

// A variable that is set but empty counts as no session.
bool inWaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}

// Null when no keymap can be had; the platform then has neither key synthesis nor event tap.
std::unique_ptr<MutterKeySynthesis> makeKeys(const std::shared_ptr<MutterRemoteDesktop>& session,
                                             wayland::WaylandDisplay* display) {
  auto keymap = sessionKeymapOn(display);
  if (!keymap) return nullptr;
  return std::make_unique<MutterKeySynthesis>(session, std::move(*keymap));
}

}  // namespace

std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context) {
  if (!inWaylandSession()) return nullptr;
  std::shared_ptr<MutterRemoteDesktop> session = MutterRemoteDesktop::open(context.mainContext);
  if (!session) return nullptr;
  auto platform = std::make_unique<HelperPlatform>();
  platform->pasteboard = std::make_unique<MutterPasteboard>(session);
  platform->sources.pasteboard = "mutter";
  // The assignment is also the test, so a source is named only for a port that exists.
  if ((platform->workspace = GnomeWorkspace::connect(context.mainQueue, context.mainContext,
                                                     context.connections->sessionBus())))
    platform->sources.workspace = "AT-SPI";
  if (auto keys = makeKeys(session, context.connections->wayland().get())) {
    // The platform owns both; the workspace outlives every keystroke asked for.
    if (platform->workspace)
      keys->followFront(
          [workspace = platform->workspace.get()] { return workspace->frontmostApplication(); });
    // Shortcuts come from the desktop's custom shortcuts, through the gesture command.
    if ((platform->eventTap =
             GestureEventTap::listen(linuxdesktop::KeyLayout(keys->keymap().facts()))))
      platform->sources.eventTap = kGestureSource;
    // Moved last: this leaves `keys` null, and the tap above still needs its keymap.
    platform->keySynthesis = std::move(keys);
    platform->sources.keySynthesis = "mutter";
  }
  return platform;
}

}  // namespace corvane::helper::gnome
