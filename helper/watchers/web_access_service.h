#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/main_queue.h"
#include "helper/protocol/event_sink.h"
#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"
#include "helper/watchers/process_ids.h"

namespace corvane::helper {

inline constexpr const char* kEnhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr const char* kManualAccessibility = "AXManualAccessibility";
inline constexpr const char* kWebAccessOpenedPrefix = "accessibilité web ouverte (";
inline constexpr const char* kWebAccessOpenedMiddle = ") dans ";
inline constexpr const char* kWebAccessRefusedPrefix = "accessibilité web refusée (";
inline constexpr const char* kWebAccessRefusedMiddle = ") par ";

// Switches on the accessibility of web content in each application brought to the front,
// once per process, and switches it off again in every application it changed at `restore`.
class WebAccessService {
 public:
  static constexpr double messagingTimeout = 0.2;  // seconds
  static constexpr std::size_t seenLimit = 500;

  WebAccessService(EventSink& events, Accessibility& accessibility, Workspace& workspace,
                   ProcessIds processIds);
  ~WebAccessService();

  void start();
  void open(const RunningApp& application);
  void restore();

 private:
  EventSink& events_;
  Accessibility& accessibility_;
  Workspace& workspace_;
  const ProcessIds processIds_;

  std::map<std::int32_t, std::string> opened_;  // pid -> attribute switched on
  std::set<std::int32_t> seen_;                 // handled, whatever the outcome
  std::optional<TaskHandle> observer_;
  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
