#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

// Deepest nesting of objects and arrays a request may have, the outer object counting as one.
// Real requests use three levels; the bound keeps every later walk over a request (copies,
// comparisons, destruction) shallow, whatever the host sends.
inline constexpr int kMaxRequestDepth = 64;

// The JSON object one request line holds; nothing when the line is not exactly one JSON
// object, contains a NUL byte, or nests deeper than `kMaxRequestDepth`. Never recurses.
std::optional<nlohmann::json> parseRequestObject(std::string_view line);

}  // namespace corvane
