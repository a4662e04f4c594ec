#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane::helper {

inline constexpr std::string_view helperVersion = CORVANE_VERSION;

struct ShortcutSpec {
  std::string id;
  std::int64_t keyCode = 0;
  std::vector<std::string> gestures;

  bool operator==(const ShortcutSpec&) const = default;
};

// One decoded request line. Every field but `type` may be absent; absent and JSON null
// are the same. Each request kind reads only its own fields.
struct HelperRequest {
  std::string type;
  std::optional<std::vector<ShortcutSpec>> shortcuts{};
  std::optional<double> holdMs{};
  std::optional<double> doubleTapMs{};
  std::optional<std::string> text{};
  std::optional<bool> restoreClipboard{};
  std::optional<std::int64_t> timeoutMs{};
  std::optional<std::int64_t> requestId{};
  std::optional<std::int64_t> maxChars{};
  std::optional<bool> rich{};
  std::optional<bool> enabled{};
  std::optional<double> level{};
  std::optional<double> rampMs{};
  std::optional<double> delayMs{};
  std::optional<std::vector<std::int32_t>> ownPids{};

  bool operator==(const HelperRequest&) const = default;
};

// Decodes one line; nullopt when the line is not a request (not a JSON object, a NUL byte,
// nesting deeper than `kMaxRequestDepth`, no string `type`, or any known key holding a value
// of the wrong JSON type). A number is an integer
// when its value is integral (5 and 5.0 alike) and fits the field.
std::optional<HelperRequest> decodeRequest(std::string_view line);

struct ContextSurroundings {
  std::optional<std::string> appName;
  std::optional<std::string> windowTitle;
  std::optional<std::string> host;

  bool operator==(const ContextSurroundings&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

namespace ev {

struct Ready {
  std::string version;
};
struct Gesture {
  std::string shortcutId;
  std::string gesture;
  std::int64_t index = 0;
};
struct AccessibilityStatus {
  bool trusted = false;
};
struct AccessibilityProbe {
  bool declared = false;
  bool axWorks = false;
  std::string tap;
};
struct TapState {
  bool enabled = true;
};
struct StaleKey {
  std::string shortcutId;
};
struct SecureInput {
  bool blocked = false;
  std::optional<std::string> ownerName;
};
struct PasteOutcome {
  bool requested = false;
  std::int64_t elapsedMs = 0;
  std::optional<std::string> reason;
};
struct EditObservation {
  std::optional<std::string> before;
  std::optional<std::string> after;
  std::string reason;
  std::optional<std::string> app;
};
struct Context {
  std::int64_t requestId = 0;
  std::optional<std::string> before;
  std::optional<std::string> after;
  std::optional<std::string> app;
  std::string reason;
  std::optional<ContextSurroundings> surroundings;
};
struct KeyCaptured {
  std::int64_t keyCode = 0;
};
struct ScreenAnchor {
  bool bottomFree = false;
};
struct SettingsWindow {
  std::optional<Rect> frame;
};
struct Log {
  std::string level;
  std::string message;
};
struct UserPaste {};

}  // namespace ev

using HelperEvent =
    std::variant<ev::Ready, ev::Gesture, ev::AccessibilityStatus, ev::AccessibilityProbe,
                 ev::TapState, ev::StaleKey, ev::SecureInput, ev::PasteOutcome, ev::EditObservation,
                 ev::Context, ev::KeyCaptured, ev::ScreenAnchor, ev::SettingsWindow, ev::Log,
                 ev::UserPaste>;

// The event's JSON object as the host sees it.
nlohmann::json payload(const HelperEvent& event);

// Compact JSON text of the event, without the line feed. Invalid UTF-8 in a string is
// replaced by U+FFFD rather than losing the event.
std::string encodeEvent(const HelperEvent& event);

}  // namespace corvane::helper
