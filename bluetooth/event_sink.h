#pragma once

#include <string>
#include <utility>

#include "bluetooth/events.h"

namespace corvane::bluetooth {

// Where the link sends its events. Callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void send(const BluetoothEvent& event) = 0;
  void log(std::string message) { send(ev::Log{std::move(message)}); }
};

}  // namespace corvane::bluetooth
