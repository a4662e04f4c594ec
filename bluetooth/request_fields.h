#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane::bluetooth {

// Requests stay JSON objects; each field is read where it is needed, with a type check. A key
// that is missing, null or of the wrong JSON type gives nothing, and the caller's default holds.

// The text under "type", or the empty text.
std::string requestType(const nlohmann::json& request);
// A JSON number with an integral value that fits 64 bits (5, 5.0 and 5e0 alike).
std::optional<std::int64_t> integerField(const nlohmann::json& request, const char* key);
std::optional<std::string> textField(const nlohmann::json& request, const char* key);

}  // namespace corvane::bluetooth
