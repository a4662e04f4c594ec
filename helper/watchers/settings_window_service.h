#pragma once

namespace corvane::helper {

// Frame of the system settings window. The poller comes with its own change; until then the service only
// holds the operation the dispatcher calls.
class SettingsWindowService {
 public:
  void setWatching(bool enabled);
};

}  // namespace corvane::helper
