#include "platform/wayland/wayland_platform.h"

#include "platform/desktop_connections.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wlr_key_synthesis.h"
#include "platform/wayland/wlr_pasteboard.h"

namespace corvane::helper::wayland {

std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context) {
  std::shared_ptr<WaylandDisplay> display = context.connections->wayland();
  if (!display) return nullptr;
  auto platform = std::make_unique<HelperPlatform>();
  if ((platform->pasteboard = WlrPasteboard::create(display)))
    platform->sources.pasteboard = "wlroots";
  adoptKeys(*platform, WlrKeySynthesis::create(display));
  if (!platform->pasteboard && !platform->keySynthesis) return nullptr;
  return platform;
}

void adoptKeys(HelperPlatform& platform, std::unique_ptr<WaylandKeySynthesis> keys) {
  if (!keys) return;
  // The platform owns both; the workspace outlives every keystroke asked for.
  if (Workspace* workspace = platform.workspace.get())
    keys->followFront([workspace] { return workspace->frontmostApplication(); });
  platform.sources.keySynthesis = keys->system();
  platform.keySynthesis = std::move(keys);
}

}  // namespace corvane::helper::wayland
