#pragma once

// An element's states as its application has them now. libatspi's own state reads answer from
// a cache that only the main loop's idle turns bring up to date, so they can lag behind focus
// changes; this asks the application directly, without handling other messages meanwhile.

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>

namespace corvane::helper::atspi {

class LiveStates {
 public:
  // Nothing when the application does not answer within the call timeout.
  static std::optional<LiveStates> read(AtspiAccessible* object);
  bool has(AtspiStateType state) const;

  // The timeout of the calls that follow, in milliseconds (set with libatspi's).
  static void setCallTimeoutMs(int milliseconds);

 private:
  explicit LiveStates(std::uint64_t bits) : bits_(bits) {}
  std::uint64_t bits_;
};

}  // namespace corvane::helper::atspi
