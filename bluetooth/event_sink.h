#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::bluetooth {

// Where the link sends its events: each is a JSON object with a "type". Callable from any
// thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void send(const nlohmann::json& event) = 0;
  // This program's log event has no level.
  void log(const std::string& message) { send({{"type", "log"}, {"message", message}}); }
};

}  // namespace corvane::bluetooth
