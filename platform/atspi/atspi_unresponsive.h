#pragma once

#include <glib.h>

#include <map>
#include <string>

namespace corvane::helper::atspi {

// Applications on the bus that did not answer a call in time, by bus name. A hung application
// would cost every walk of the bus its timeout: it is left out for a while, unless it sends an
// event meanwhile (then it answers again), and is asked once more after that while.
class UnresponsiveApps {
 public:
  static constexpr double kRetrySeconds = 10.0;

  void timedOut(const std::string& bus) { since_[bus] = g_get_monotonic_time(); }
  // True while `bus` is left out; the first question after the while goes through.
  bool skips(const std::string& bus);
  void answered(const std::string& bus) { since_.erase(bus); }

 private:
  std::map<std::string, gint64> since_;  // bus name → when it last timed out
};

}  // namespace corvane::helper::atspi
