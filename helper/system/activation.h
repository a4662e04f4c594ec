#pragma once

#include "helper/system/running_app.h"

namespace corvane::helper {

// This process's own part in activation, on a window server that gives it one: it can take the
// focus itself, be the active application, and, where activation is cooperative, yield the
// focus to the application that takes it next. A desktop where the helper has no window offers
// none of this. Main queue only.
class Activation {
 public:
  virtual ~Activation() = default;

  virtual bool isCurrentApplicationActive() = 0;
  // True when activation is cooperative: the active application yields it before another
  // takes it (newer systems); false when activation simply takes the focus.
  virtual bool hasCooperativeActivation() = 0;
  // Takes the focus for this process.
  virtual void activateCurrentApplication() = 0;
  // Lets `app` take the focus from this process (cooperative activation only).
  virtual void yieldActivation(const RunningApp& app) = 0;
  // Asks for `app` to come to the front without taking the focus from the active application:
  // it comes once that one yields (cooperative activation only).
  virtual void activateCooperatively(const RunningApp& app) = 0;
};

}  // namespace corvane::helper
