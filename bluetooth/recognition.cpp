/*
 * Tries the advertised service first, then the name prefixes, then the serial pattern; a nameless
 * device can pass only by its service.
 */
#include "bluetooth/recognition.h"

#include <algorithm>

namespace corvane::bluetooth {

const std::regex& SERIAL_NAME = *new std::regex(R"(^[A-Z]\d{5,8}$)");

bool isRecorder(const std::optional<std::string>& name,
                const std::vector<BluetoothUUID>& advertised) {
  if (std::find(advertised.begin(), advertised.end(), ADVERTISED_SERVICE) != advertised.end())
    return true;
  if (!name) return false;
  for (std::string_view prefix : NAME_PREFIXES)
    if (name->starts_with(prefix)) return true;
  // "A12345" matches; "A1234" is one digit short.
  return std::regex_search(*name, SERIAL_NAME);
}

}  // namespace corvane::bluetooth
