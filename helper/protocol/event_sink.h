#pragma once

#include <string>

#include "helper/protocol/protocol.h"

namespace corvane::helper {

namespace level {
inline constexpr const char* info = "info";
inline constexpr const char* warn = "warn";
inline constexpr const char* error = "error";
}  // namespace level

// Where services send their events. Callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void send(const HelperEvent& event) = 0;
  void log(std::string level, std::string message) {
    send(ev::Log{std::move(level), std::move(message)});
  }
};

}  // namespace corvane::helper
