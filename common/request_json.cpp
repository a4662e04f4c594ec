#include "common/request_json.h"

namespace corvane {

std::optional<nlohmann::json> parseRequestObject(std::string_view line) {
  using nlohmann::json;
  // The parser takes a NUL byte for the end of the text, so "{...}\0junk" would pass.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  bool tooDeep = false;
  // The parser itself is iterative; the callback sees each container's depth as it opens.
  json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
    bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= kMaxRequestDepth) tooDeep = true;
    return !tooDeep;
  };
  json value = json::parse(line, limitDepth, /*allow_exceptions=*/false);
  if (tooDeep || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace corvane
