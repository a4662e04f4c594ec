#include "helper/keyboard/keys.h"

namespace corvane::helper {
namespace {

struct ModifierBit {
  std::int64_t keyCode;
  std::uint64_t bit;
};

// Caps Lock (57) has no bit: its flags changes are always releases.
constexpr ModifierBit kModifierBits[] = {
    {54, 0x10},      // right Command
    {55, 0x08},      // left Command
    {56, 0x02},      // left Shift
    {58, 0x20},      // left Option
    {59, 0x01},      // left Control
    {60, 0x04},      // right Shift
    {61, 0x40},      // right Option
    {62, 0x2000},    // right Control
    {63, 0x800000},  // Function
};

}  // namespace

std::optional<std::uint64_t> modifierDownBit(std::int64_t keyCode) {
  for (const ModifierBit& modifier : kModifierBits)
    if (modifier.keyCode == keyCode) return modifier.bit;
  return std::nullopt;
}

bool isSuppressible(std::int64_t keyCode) {
  return modifierDownBit(keyCode).has_value();
}

}  // namespace corvane::helper
