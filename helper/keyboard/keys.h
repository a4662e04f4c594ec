#pragma once

#include <cstdint>
#include <optional>

namespace corvane::helper {

// Virtual key codes the keyboard service knows by name.
namespace keycode {
inline constexpr std::int64_t ansiV = 9;
inline constexpr std::int64_t capsLock = 57;
inline constexpr std::int64_t function = 63;
}  // namespace keycode

// The Command bit of an event's flags.
inline constexpr std::uint64_t commandFlag = 0x100000;

// Modifier keys send only flags-changed events; this device-dependent bit of the flags says
// whether the key is now down. Nothing for Caps Lock and for any other key code: such an
// event always counts as a release.
std::optional<std::uint64_t> modifierDownBit(std::int64_t keyCode);

// True when a flags-changed event of `keyCode` with `flags` means the key went down.
inline bool modifierIsDown(std::int64_t keyCode, std::uint64_t flags) {
  auto bit = modifierDownBit(keyCode);
  return bit && (flags & *bit) != 0;
}

// Modifier keys whose flags-changed events may be swallowed: all but Caps Lock.
bool isSuppressible(std::int64_t keyCode);

}  // namespace corvane::helper
