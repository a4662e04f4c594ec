#pragma once

#include <string>
#include <vector>

#include "helper/core/protocol.h"
#include "helper/system/accessibility.h"

namespace corvane::helper {

namespace tapstatus {
inline constexpr const char* idle = "idle";
inline constexpr const char* running = "running";
inline constexpr const char* refused = "refused";
}  // namespace tapstatus

// Global keyboard shortcuts. The gesture engine, the event tap and its watchdog come with
// their own change; until then the service holds the operations the dispatcher calls and
// reports no tap.
class KeyboardService {
 public:
  explicit KeyboardService(Accessibility& accessibility);

  bool isTrusted();
  void requestPermission();

  void start();
  void stop();
  void updateShortcuts(const std::vector<ShortcutSpec>& shortcuts, double holdMs,
                       double doubleTapMs);
  void setCapture(bool enabled);
  void setPasteWatch(bool enabled);

  const std::string& tapStatus() const { return tapStatus_; }

 private:
  Accessibility& accessibility_;
  std::string tapStatus_ = tapstatus::idle;
};

}  // namespace corvane::helper
