#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "helper/protocol/protocol.h"

namespace corvane::helper {

// A request resolved to the one service operation it calls, with every default applied.
namespace cmd {

struct UpdateShortcuts {
  std::vector<ShortcutSpec> shortcuts;
  double holdMs;
  double doubleTapMs;
  bool operator==(const UpdateShortcuts&) const = default;
};
struct CaptureKey {
  bool enabled;
  bool operator==(const CaptureKey&) const = default;
};
struct GetAccessibilityStatus {
  bool operator==(const GetAccessibilityStatus&) const = default;
};
struct RequestAccessibilityPermission {
  bool operator==(const RequestAccessibilityPermission&) const = default;
};
struct ProbeAccessibility {
  bool operator==(const ProbeAccessibility&) const = default;
};
struct PasteText {
  std::string text;
  bool restoreClipboard;
  bool operator==(const PasteText&) const = default;
};
struct ObserveEdits {
  std::string pastedText;
  std::int64_t timeoutMs;
  bool operator==(const ObserveEdits&) const = default;
};
struct CancelObserveEdits {
  bool operator==(const CancelObserveEdits&) const = default;
};
struct GetContext {
  std::int64_t requestId;
  std::int64_t maxChars;
  bool rich;
  bool operator==(const GetContext&) const = default;
};
struct SetAudioDucked {
  bool enabled;
  float level;
  float rampSeconds;
  double delaySeconds;
  std::set<std::int32_t> ownPids;
  bool operator==(const SetAudioDucked&) const = default;
};
struct WatchScreenAnchor {
  bool enabled;
  bool operator==(const WatchScreenAnchor&) const = default;
};
struct WatchSettingsWindow {
  bool enabled;
  bool operator==(const WatchSettingsWindow&) const = default;
};
struct WatchPaste {
  bool enabled;
  bool operator==(const WatchPaste&) const = default;
};
struct Shutdown {
  bool operator==(const Shutdown&) const = default;
};
struct Unknown {
  std::string type;
  bool operator==(const Unknown&) const = default;
};

}  // namespace cmd

using Command =
    std::variant<cmd::UpdateShortcuts, cmd::CaptureKey, cmd::GetAccessibilityStatus,
                 cmd::RequestAccessibilityPermission, cmd::ProbeAccessibility, cmd::PasteText,
                 cmd::ObserveEdits, cmd::CancelObserveEdits, cmd::GetContext, cmd::SetAudioDucked,
                 cmd::WatchScreenAnchor, cmd::WatchSettingsWindow, cmd::WatchPaste, cmd::Shutdown,
                 cmd::Unknown>;

// Maps a request's `type` (exact, case-sensitive) to its command.
Command route(const HelperRequest& request);

}  // namespace corvane::helper
