#pragma once

#include <glib.h>

#include <vector>

#include "platform/atspi/atspi_accessibility.h"

namespace corvane::helper::atspi {

// True when the call failed for want of an answer in time.
bool timedOut(const GError* error);

// The children of `parent`, as far as they come; `timeout` is set when its application did not
// answer in time.
std::vector<AccessibleRef> childrenOf(AtspiAccessible* parent, bool* timeout = nullptr);

}  // namespace corvane::helper::atspi
