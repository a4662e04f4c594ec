#pragma once

#include <cstdint>

namespace corvane::helper {

// The platform keyboard's numbers, shared by the services that watch keys and those that
// synthesise them.

// Event types of keyboard events.
namespace keyeventtype {
inline constexpr std::uint32_t keyDown = 10;
inline constexpr std::uint32_t keyUp = 11;
inline constexpr std::uint32_t flagsChanged = 12;
}  // namespace keyeventtype

// Flag bits of the modifier keys, as events carry them.
namespace keyflag {
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t leftControlDevice = 0x1;
}  // namespace keyflag

// Virtual key codes known by name.
namespace keycode {
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t leftControl = 59;
inline constexpr std::uint16_t function = 63;
}  // namespace keycode

}  // namespace corvane::helper
