#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/protocol/event_sink.h"

namespace corvane::testing {

// Keeps every event as the host would see it (its JSON object). Thread-safe.
class RecordingSink final : public helper::EventSink {
 public:
  void send(const helper::HelperEvent& event) override {
    auto json = nlohmann::json::parse(helper::encodeEvent(event));
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(json));
  }
  std::vector<nlohmann::json> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Events of one type, in order.
  std::vector<nlohmann::json> ofType(const std::string& type) const {
    std::vector<nlohmann::json> matching;
    for (auto& e : events())
      if (e["type"] == type) matching.push_back(e);
    return matching;
  }
  // Takes the events recorded so far, leaving none.
  std::vector<nlohmann::json> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> events_;
};

}  // namespace corvane::testing
