#include "helper/core/platform.h"
#include "platform/atspi/atspi_platform.h"
#include "platform/desktop_connections.h"
#include "platform/headless/headless_platform.h"
#include "platform/pulse/pulse_platform.h"
#include "platform/x11/x11_platform.h"
#if HAVE_SWAY_DESKTOP
#include "platform/sway/sway_platform.h"
#endif
#if HAVE_KDE_DESKTOP
#include "platform/kde/kde_platform.h"
#endif
#if HAVE_WAYLAND_DESKTOP
#include "platform/wayland/wayland_platform.h"
#endif
#if HAVE_GNOME_DESKTOP
#include "platform/gnome/gnome_platform.h"
#endif

namespace corvane::helper {
namespace {

template <typename Port>
void adopt(std::unique_ptr<Port>& into, std::string& intoSource, std::unique_ptr<Port>& offered,
           std::string& offeredSource) {
  if (into || !offered) return;
  into = std::move(offered);
  intoSource = std::move(offeredSource);
}

// Takes from `offered` each port `platform` still lacks, with its source's name; the rest of
// `offered` is dropped.
void adoptMissing(HelperPlatform& platform, HelperPlatform& offered) {
  auto& to = platform.sources;
  auto& from = offered.sources;
  adopt(platform.accessibility, to.accessibility, offered.accessibility, from.accessibility);
  adopt(platform.workspace, to.workspace, offered.workspace, from.workspace);
  adopt(platform.audio, to.audio, offered.audio, from.audio);
  adopt(platform.eventTap, to.eventTap, offered.eventTap, from.eventTap);
  adopt(platform.pasteboard, to.pasteboard, offered.pasteboard, from.pasteboard);
  adopt(platform.keySynthesis, to.keySynthesis, offered.keySynthesis, from.keySynthesis);
}

#if HAVE_WAYLAND_DESKTOP
// A compositor no desktop's row recognised (another wlroots one, or KWin hiding its own
// globals): its clipboard and keystrokes, the rest from XWayland's X11.
std::unique_ptr<HelperPlatform> connectOtherCompositor(const BackendContext& context) {
  if (context.connections->waylandClaimed()) return nullptr;
  return wayland::connectHelper(context);
}
#endif

bool complete(const HelperPlatform& platform) {
  return platform.accessibility && platform.workspace && platform.audio && platform.eventTap &&
         platform.pasteboard && platform.keySynthesis;
}

// The desktops this build can drive, one row each. The Wayland compositors first: under them,
// X11 is XWayland, which sees only the applications that run on it; X11 last, so that it is not
// even opened when the compositor served its ports.
const std::vector<HelperConnector>& desktopConnectors() {
  static const std::vector<HelperConnector> table = {
#if HAVE_SWAY_DESKTOP
    sway::connectHelper,
#endif
#if HAVE_KDE_DESKTOP
    kde::connectHelper,
#endif
#if HAVE_WAYLAND_DESKTOP
    connectOtherCompositor,
#endif
#if HAVE_GNOME_DESKTOP
    gnome::connectHelper,
#endif
    pulse::connectPulseAudio,
    atspi::connectAccessibility,
    x11::connectHelper
  };
  return table;
}

}  // namespace

std::unique_ptr<HelperPlatform> selectHelperPlatform(std::span<const HelperConnector> desktops,
                                                     const BackendContext& context) {
  // One display and one bus for every connector; the ports keep what they took.
  DesktopConnections connections(context.mainContext);
  BackendContext shared = context;
  if (!shared.connections) shared.connections = &connections;
  auto platform = std::make_unique<HelperPlatform>();
  for (const auto& connect : desktops) {
    if (complete(*platform)) return platform;  // later desktops are not even opened
    if (auto offered = connect(shared)) adoptMissing(*platform, *offered);
  }
  if (!complete(*platform)) adoptMissing(*platform, *headless::connectHelper(shared));
  return platform;
}

std::unique_ptr<HelperPlatform> makeHelperPlatform(const BackendContext& context) {
  auto platform = selectHelperPlatform(desktopConnectors(), context);
  atspi::followWorkspace(*platform);
  return platform;
}

}  // namespace corvane::helper
