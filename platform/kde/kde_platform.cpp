#include "platform/kde/kde_platform.h"

#include "platform/desktop_connections.h"
#include "platform/kde/kde_event_tap.h"
#include "platform/kde/kde_key_synthesis.h"
#include "platform/kde/kde_workspace.h"
#include "platform/linux/posted_keys.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_platform.h"
#include "platform/wayland/wlr_key_synthesis.h"
#include "platform/wayland/wlr_pasteboard.h"
#include "protocols/kde-fake-input-client.h"
#include "protocols/kde-plasma-window-management-client.h"

namespace corvane::helper::kde {
namespace {

// Its shortcut service answers anyone on the session bus; the shortcuts name the keys of the
// seat's keymap, which fake input types on.
void connectShortcuts(HelperPlatform& platform, KdeKeySynthesis* keys) {
  if (!keys) return;
  auto posted = std::make_shared<linuxdesktop::PostedKeys>();
  auto tap = std::make_unique<KdeEventTap>(keys->keymap().facts(), posted);
  if (!tap->mayWatchKeyboard()) return;
  keys->tellPostsTo(std::move(posted));
  platform.eventTap = std::move(tap);
  platform.sources.eventTap = "kglobalaccel";
}

// KWin shows its window list and fake input only to the programs a desktop entry authorises.
bool offersKwinGlobals(const BackendContext& context) {
  std::shared_ptr<wayland::WaylandDisplay> display = context.connections->wayland();
  return display && (display->global(org_kde_plasma_window_management_interface.name) ||
                     display->global(org_kde_kwin_fake_input_interface.name));
}

}  // namespace

std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context) {
  if (!offersKwinGlobals(context)) return nullptr;
  context.connections->claimWayland();
  std::shared_ptr<wayland::WaylandDisplay> display = context.connections->wayland();
  auto platform = std::make_unique<HelperPlatform>();
  if ((platform->pasteboard = wayland::WlrPasteboard::create(display)))
    platform->sources.pasteboard = "wlroots";
  // wlroots' virtual keyboard where KWin offers it, else its fake input.
  std::unique_ptr<wayland::WaylandKeySynthesis> keys;
  KdeKeySynthesis* fakeInput = nullptr;
  if (display->global(wayland::WlrKeySynthesis::kManager)) {
    keys = wayland::WlrKeySynthesis::create(display);
  } else if (auto kde = KdeKeySynthesis::create(display)) {
    fakeInput = kde.get();
    keys = std::move(kde);
  }
  if (auto windows = KdeWindows::create(display)) {
    platform->workspace = std::make_unique<KdeWorkspace>(std::move(windows), context.mainQueue);
    platform->sources.workspace = "KWin";
  }
  connectShortcuts(*platform, fakeInput);
  wayland::adoptKeys(*platform, std::move(keys));
  return platform;
}

}  // namespace corvane::helper::kde
