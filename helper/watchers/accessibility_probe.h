#pragma once

#include <optional>
#include <string>

#include "common/main_queue.h"
#include "helper/keyboard/keyboard_service.h"
#include "helper/protocol/event_sink.h"
#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"

namespace corvane::helper {

// Reports trust at launch, whether accessibility calls work now and the event-tap status:
// at start, on every 2-second poll that sees a change, and on demand.
class AccessibilityProbe {
 public:
  static constexpr double pollInterval = 2.0;  // seconds

  AccessibilityProbe(MainQueue& mainQueue, EventSink& events, Accessibility& accessibility,
                     Workspace& workspace, const KeyboardService& keyboard);
  ~AccessibilityProbe();

  void start();
  void emit(bool force);
  bool axWorks();

 private:
  struct Snapshot {
    bool declared;
    bool axWorks;
    std::string tap;
    bool operator==(const Snapshot&) const = default;
  };

  Snapshot read();
  bool declaredAtLaunch();
  void report(Snapshot snapshot);

  MainQueue& mainQueue_;
  EventSink& events_;
  Accessibility& accessibility_;
  Workspace& workspace_;
  const KeyboardService& keyboard_;

  TaskHandle timer_;
  std::optional<Snapshot> last_;
  std::optional<bool> declaredAtLaunch_;
  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
