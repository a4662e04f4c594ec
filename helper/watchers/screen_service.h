#pragma once

namespace corvane::helper {

// Full-screen state of the frontmost window. The poller comes with its own change; until then the service only
// holds the operation the dispatcher calls.
class ScreenService {
 public:
  void setWatching(bool enabled);
};

}  // namespace corvane::helper
