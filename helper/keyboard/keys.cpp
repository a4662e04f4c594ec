#include "helper/keyboard/keys.h"

namespace corvane::helper {

std::optional<std::uint64_t> modifierDownBit(std::int64_t keyCode) {
  switch (keyCode) {
    case 54: return 0x10;        // right Command
    case 55: return 0x08;        // left Command
    case 56: return 0x02;        // left Shift
    case 58: return 0x20;        // left Option
    case 59: return 0x01;        // left Control
    case 60: return 0x04;        // right Shift
    case 61: return 0x40;        // right Option
    case 62: return 0x2000;      // right Control
    case 63: return 0x800000;    // Function
    default: return std::nullopt;  // Caps Lock (57) and every other key
  }
}

bool isSuppressible(std::int64_t keyCode) { return modifierDownBit(keyCode).has_value(); }

}  // namespace corvane::helper
