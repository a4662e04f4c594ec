#pragma once

#include <cstdint>

namespace corvane::helper {

// This process and its parent (the host application).
struct ProcessIds {
  std::int32_t own = 0;
  std::int32_t parent = 0;
};

// Read from the operating system.
ProcessIds currentProcessIds();

}  // namespace corvane::helper
