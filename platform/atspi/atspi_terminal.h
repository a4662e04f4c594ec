#pragma once

// Whether the keyboard focus of an application rests on a terminal, as its own accessibility
// tree says ("terminal" role), whatever its window class.

#include <cstdint>
#include <optional>

namespace corvane::helper::atspi {

// Nothing when the process is not on the accessibility bus or its tree cannot be asked.
std::optional<bool> focusIsOnTerminal(std::int32_t pid);

}  // namespace corvane::helper::atspi
