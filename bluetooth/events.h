#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace corvane::bluetooth {

namespace ev {

// This program's log has no level.
struct Log {
  std::string message;
};
struct Status {
  std::string bt;  // the power state's word
  bool connected = false;
  std::optional<std::string> name;
  bool known = false;
  bool armed = false;
};
struct ScanResult {
  bool found = false;
  std::string reason;  // sent only when nothing was found
};
struct Connected {
  std::optional<std::string> name;
  std::string layout;
  std::int64_t maxWrite = 0;
};
struct Disconnected {
  std::string reason;
};
struct Notify {
  std::string ch;
  std::string hex;
};
// "ok" is true exactly when there is no error. A write without response is answered as it is
// handed over, with no "error" field; an answer from the device says "error": null on success.
struct WriteResult {
  std::int64_t id = 0;
  std::optional<std::string> error;
  bool answeredByDevice = true;
};

}  // namespace ev

using BluetoothEvent = std::variant<ev::Log, ev::Status, ev::ScanResult, ev::Connected,
                                    ev::Disconnected, ev::Notify, ev::WriteResult>;

// Compact JSON text of the event, without the line feed; text that is not UTF-8 is repaired.
std::string encodeEvent(const BluetoothEvent& event);

}  // namespace corvane::bluetooth
