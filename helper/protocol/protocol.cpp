#include "helper/protocol/protocol.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/line_channel.h"
#include "common/request_json.h"

namespace corvane::helper {
namespace {

using nlohmann::json;

// Each reader returns false when the value has the wrong JSON type; it leaves `out` untouched
// for null, which means absent.

std::optional<std::int64_t> asInteger(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

bool read(const json& value, std::optional<std::int64_t>& out) {
  auto n = asInteger(value);
  if (!n) return false;
  out = n;
  return true;
}

bool read(const json& value, std::optional<double>& out) {
  if (!value.is_number()) return false;
  out = value.get<double>();
  return true;
}

bool read(const json& value, std::optional<bool>& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool read(const json& value, std::optional<std::string>& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool read(const json& value, std::optional<std::vector<std::int32_t>>& out) {
  if (!value.is_array()) return false;
  std::vector<std::int32_t> pids;
  pids.reserve(value.size());
  for (const auto& element : value) {
    auto n = asInteger(element);
    if (!n || *n < std::numeric_limits<std::int32_t>::min() ||
        *n > std::numeric_limits<std::int32_t>::max())
      return false;
    pids.push_back(static_cast<std::int32_t>(*n));
  }
  out = std::move(pids);
  return true;
}

std::optional<ShortcutSpec> readShortcut(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = value.find("id");
  auto keyCode = value.find("keyCode");
  auto gestures = value.find("gestures");
  if (id == value.end() || !id->is_string()) return std::nullopt;
  if (keyCode == value.end()) return std::nullopt;
  auto code = asInteger(*keyCode);
  if (!code) return std::nullopt;
  if (gestures == value.end() || !gestures->is_array()) return std::nullopt;
  ShortcutSpec spec{id->get<std::string>(), *code, {}};
  for (const auto& gesture : *gestures) {
    if (!gesture.is_string()) return std::nullopt;
    spec.gestures.push_back(gesture.get<std::string>());
  }
  return spec;
}

bool read(const json& value, std::optional<std::vector<ShortcutSpec>>& out) {
  if (!value.is_array()) return false;
  std::vector<ShortcutSpec> shortcuts;
  for (const auto& element : value) {
    auto spec = readShortcut(element);
    if (!spec) return false;
    shortcuts.push_back(std::move(*spec));
  }
  out = std::move(shortcuts);
  return true;
}

template <class T>
bool field(const json& object, const char* key, std::optional<T>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  return read(*it, out);
}

}  // namespace

std::optional<HelperRequest> decodeRequest(std::string_view line) {
  auto parsed = parseRequestObject(line);
  if (!parsed) return std::nullopt;
  const json& object = *parsed;
  auto type = object.find("type");
  if (type == object.end() || !type->is_string()) return std::nullopt;
  HelperRequest r;
  r.type = type->get<std::string>();
  bool ok = field(object, "shortcuts", r.shortcuts) && field(object, "holdMs", r.holdMs) &&
            field(object, "doubleTapMs", r.doubleTapMs) && field(object, "text", r.text) &&
            field(object, "restoreClipboard", r.restoreClipboard) &&
            field(object, "timeoutMs", r.timeoutMs) && field(object, "requestId", r.requestId) &&
            field(object, "maxChars", r.maxChars) && field(object, "rich", r.rich) &&
            field(object, "enabled", r.enabled) && field(object, "level", r.level) &&
            field(object, "rampMs", r.rampMs) && field(object, "delayMs", r.delayMs) &&
            field(object, "ownPids", r.ownPids);
  if (!ok) return std::nullopt;
  return r;
}

namespace {

json orNull(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

struct PayloadBuilder {
  json operator()(const ev::Ready& e) const { return {{"type", "ready"}, {"version", e.version}}; }
  json operator()(const ev::Gesture& e) const {
    return {{"type", "gesture"},
            {"shortcutId", e.shortcutId},
            {"gesture", e.gesture},
            {"index", e.index}};
  }
  json operator()(const ev::AccessibilityStatus& e) const {
    return {{"type", "accessibilityStatus"}, {"trusted", e.trusted}};
  }
  json operator()(const ev::AccessibilityProbe& e) const {
    return {{"type", "accessibilityProbe"},
            {"declared", e.declared},
            {"axWorks", e.axWorks},
            {"tap", e.tap}};
  }
  json operator()(const ev::TapState& e) const {
    return {{"type", "tapState"}, {"enabled", e.enabled}};
  }
  json operator()(const ev::StaleKey& e) const {
    return {{"type", "staleKey"}, {"shortcutId", e.shortcutId}};
  }
  json operator()(const ev::SecureInput& e) const {
    return {{"type", "secureInput"}, {"blocked", e.blocked}, {"ownerName", orNull(e.ownerName)}};
  }
  json operator()(const ev::PasteOutcome& e) const {
    return {{"type", "pasteOutcome"},
            {"requested", e.requested},
            {"elapsedMs", e.elapsedMs},
            {"reason", orNull(e.reason)}};
  }
  json operator()(const ev::EditObservation& e) const {
    return {{"type", "editObservation"},
            {"before", orNull(e.before)},
            {"after", orNull(e.after)},
            {"reason", e.reason},
            {"app", orNull(e.app)}};
  }
  json operator()(const ev::Context& e) const {
    json object = {{"type", "context"},          {"requestId", e.requestId},
                   {"before", orNull(e.before)}, {"after", orNull(e.after)},
                   {"app", orNull(e.app)},       {"reason", e.reason}};
    if (e.surroundings) {
      object["appName"] = orNull(e.surroundings->appName);
      object["windowTitle"] = orNull(e.surroundings->windowTitle);
      object["host"] = orNull(e.surroundings->host);
    }
    return object;
  }
  json operator()(const ev::KeyCaptured& e) const {
    return {{"type", "keyCaptured"}, {"keyCode", e.keyCode}};
  }
  json operator()(const ev::ScreenAnchor& e) const {
    return {{"type", "screenAnchor"}, {"bottomFree", e.bottomFree}};
  }
  json operator()(const ev::SettingsWindow& e) const {
    if (!e.frame) return {{"type", "settingsWindow"}, {"frame", nullptr}};
    // Truncation toward zero; a negative size means the origin is the far corner.
    auto integral = [](double v) -> std::int64_t {
      // Saturate: no window is that large, but the conversion must stay defined.
      if (!(v > -9.2e18)) return v != v ? 0 : std::numeric_limits<std::int64_t>::min();
      if (v > 9.2e18) return std::numeric_limits<std::int64_t>::max();
      return static_cast<std::int64_t>(std::trunc(v));
    };
    const Rect& r = *e.frame;
    double x = r.width < 0 ? r.x + r.width : r.x;
    double y = r.height < 0 ? r.y + r.height : r.y;
    return {{"type", "settingsWindow"},
            {"frame",
             {{"x", integral(x)},
              {"y", integral(y)},
              {"width", integral(std::fabs(r.width))},
              {"height", integral(std::fabs(r.height))}}}};
  }
  json operator()(const ev::Log& e) const {
    return {{"type", "log"}, {"level", e.level}, {"message", e.message}};
  }
  json operator()(const ev::UserPaste&) const { return {{"type", "userPaste"}}; }
};

}  // namespace

json payload(const HelperEvent& event) {
  return std::visit(PayloadBuilder{}, event);
}

std::string encodeEvent(const HelperEvent& event) {
  return compactJson(payload(event));
}

}  // namespace corvane::helper
