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
  if (auto keys = WlrKeySynthesis::create(display)) {
    platform->sources.keySynthesis = keys->system();
    platform->keySynthesis = std::move(keys);
  }
  if (!platform->pasteboard && !platform->keySynthesis) return nullptr;
  return platform;
}

}  // namespace corvane::helper::wayland
