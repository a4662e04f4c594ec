#include "helper/core/commands.h"

#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "helper/keyboard/keyboard_service.h"

namespace corvane::helper {
namespace {

using Router = std::function<Command(const HelperRequest&)>;

// Single precision as the audio calls take it; out-of-range values become infinite rather than
// undefined.
float toSingle(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

const std::unordered_map<std::string_view, Router>& routes() {
  static const std::unordered_map<std::string_view, Router> table = {
      {"updateShortcuts",
       [](const HelperRequest& r) -> Command {
         return cmd::UpdateShortcuts{r.shortcuts.value_or(std::vector<ShortcutSpec>{}),
                                     r.holdMs.value_or(KeyboardService::defaultHoldMs),
                                     r.doubleTapMs.value_or(KeyboardService::defaultDoubleTapMs)};
       }},
      {"captureKey",
       [](const HelperRequest& r) -> Command {
         return cmd::CaptureKey{r.enabled.value_or(false)};
       }},
      {"getAccessibilityStatus",
       [](const HelperRequest&) -> Command { return cmd::GetAccessibilityStatus{}; }},
      {"requestAccessibilityPermission",
       [](const HelperRequest&) -> Command { return cmd::RequestAccessibilityPermission{}; }},
      {"probeAccessibility",
       [](const HelperRequest&) -> Command { return cmd::ProbeAccessibility{}; }},
      {"pasteText",
       [](const HelperRequest& r) -> Command {
         return cmd::PasteText{r.text.value_or(""), r.restoreClipboard.value_or(true)};
       }},
      {"observeEdits",
       [](const HelperRequest& r) -> Command {
         return cmd::ObserveEdits{r.text.value_or(""), r.timeoutMs.value_or(15000)};
       }},
      {"cancelObserveEdits",
       [](const HelperRequest&) -> Command { return cmd::CancelObserveEdits{}; }},
      {"getContext",
       [](const HelperRequest& r) -> Command {
         return cmd::GetContext{r.requestId.value_or(0), r.maxChars.value_or(120),
                                r.rich.value_or(false)};
       }},
      {"setAudioDucked",
       [](const HelperRequest& r) -> Command {
         auto pids = r.ownPids.value_or(std::vector<std::int32_t>{});
         return cmd::SetAudioDucked{r.enabled.value_or(false), toSingle(r.level.value_or(0.0)),
                                    r.rampMs ? toSingle(*r.rampMs / 1000.0) : 0.12f,
                                    r.delayMs.value_or(0.0) / 1000.0,
                                    std::set<std::int32_t>(pids.begin(), pids.end())};
       }},
      {"watchScreenAnchor",
       [](const HelperRequest& r) -> Command {
         return cmd::WatchScreenAnchor{r.enabled.value_or(false)};
       }},
      {"watchSettingsWindow",
       [](const HelperRequest& r) -> Command {
         return cmd::WatchSettingsWindow{r.enabled.value_or(false)};
       }},
      {"watchPaste",
       [](const HelperRequest& r) -> Command {
         return cmd::WatchPaste{r.enabled.value_or(false)};
       }},
      {"shutdown", [](const HelperRequest&) -> Command { return cmd::Shutdown{}; }},
  };
  return table;
}

}  // namespace

Command route(const HelperRequest& request) {
  auto it = routes().find(request.type);
  if (it == routes().end()) return cmd::Unknown{request.type};
  return it->second(request);
}

}  // namespace corvane::helper
