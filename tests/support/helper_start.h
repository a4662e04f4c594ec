#pragma once

// The real helper's start as its host reads it: `accessibilityStatus` first, `ready` closing the
// start events, then the log that names the system serving each port.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/host_process.h"

namespace corvane::testing {

inline constexpr const char* kPortsLogPrefix = "Systèmes — ";

struct HelperStart {
  std::vector<nlohmann::json> events;  // as read, `ready` and the ports log included
  std::string fault;                   // what broke that order; empty when it held
};

inline bool isPortsLog(const nlohmann::json& event) {
  return event.is_object() && event.value("type", "") == "log" &&
         event.value("level", "") == "info" &&
         event.value("message", "").rfind(kPortsLogPrefix, 0) == 0;
}

// Reads the start events up to the log after `ready`, each within `timeoutSeconds`.
inline HelperStart readHelperStart(tools::HostProcess& helper, double timeoutSeconds) {
  HelperStart start;
  auto next = [&]() -> nlohmann::json {
    auto line = helper.nextLine(timeoutSeconds);
    if (!line) return nullptr;
    start.events.push_back(nlohmann::json::parse(*line));
    return start.events.back();
  };
  for (nlohmann::json event = next();; event = next()) {
    if (event == nullptr) {
      start.fault = "no ready event";
      return start;
    }
    if (start.events.size() == 1 && event.value("type", "") != "accessibilityStatus") {
      start.fault = "the first event is not accessibilityStatus";
      return start;
    }
    if (isPortsLog(event)) {
      start.fault = "the ports log came before ready";
      return start;
    }
    if (event["type"] == "ready") break;
  }
  if (!isPortsLog(next())) start.fault = "no ports log right after ready";
  return start;
}

}  // namespace corvane::testing
