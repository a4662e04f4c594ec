/*
 * Reads single typed fields out of a JSON request through one shared lookup. A type mismatch comes
 * back as nothing, never as an exception from the JSON library.
 */
#include "bluetooth/request_fields.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace corvane::bluetooth {
namespace {

// The result points into `request`, so it must not outlive that object.
const nlohmann::json* member(const nlohmann::json& request, const char* key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

}  // namespace

std::string requestType(const nlohmann::json& request) {
  return textField(request, "type").value_or("");
}

std::optional<std::int64_t> integerField(const nlohmann::json& request, const char* key) {
  const auto* value = member(request, key);
  if (!value) return std::nullopt;
  // Tested first because is_number_integer is also true for unsigned values, and 2^63 read as
  // signed would wrap negative.
  if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    double d = value->get<double>();
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0)
      return std::nullopt;
    // The cast is exact here: 5.0 gives 5, while 2.5 and NaN were refused above.
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::string> textField(const nlohmann::json& request, const char* key) {
  const auto* value = member(request, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace corvane::bluetooth
