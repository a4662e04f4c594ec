#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bluetooth/event_sink.h"

namespace corvane::testing {

// Keeps every event of the bluetooth program as the host would see it. Thread-safe.
class RecordingEventSink final : public bluetooth::EventSink {
 public:
  void send(const bluetooth::BluetoothEvent& event) override {
    // Through the wire form, so that what is checked is what the host reads.
    auto json = nlohmann::json::parse(bluetooth::encodeEvent(event));
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(json));
  }
  // Takes the events recorded so far, leaving none.
  std::vector<nlohmann::json> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  // Events of one type recorded so far, in order.
  std::vector<nlohmann::json> ofType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> matching;
    for (const auto& e : events_)
      if (e["type"] == type) matching.push_back(e);
    return matching;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> events_;
};

}  // namespace corvane::testing
