#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/main_queue.h"
#include "helper/protocol/event_sink.h"
#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"

namespace corvane::helper {

// Why an edit observation ended.
namespace editreason {
inline constexpr const char* settled = "settled";
inline constexpr const char* focusChanged = "focusChanged";
inline constexpr const char* timeout = "timeout";
inline constexpr const char* unchanged = "unchanged";
inline constexpr const char* tooLarge = "tooLarge";
inline constexpr const char* unavailable = "unavailable";
inline constexpr const char* notFound = "notFound";
}  // namespace editreason

// Watches the focused field after an insertion and reports, once, the stretch of text the
// user changed, widened to whole words. One observation at a time; main queue only.
//
// Each observation has a number. Every scheduled step (a look for the inserted text, a poll)
// carries the number of the observation that scheduled it and does nothing once another one
// is current, so a cancelled or superseded observation can never report.
class ObservationService {
 public:
  static constexpr double pollInterval = 0.4;            // seconds
  static constexpr double baselineTimeout = 1.5;         // seconds
  static constexpr double baselinePoll = 0.1;            // seconds
  static constexpr double settleInterval = 2.5;          // seconds
  static constexpr std::size_t maxValueLength = 200000;  // characters
  static constexpr std::size_t maxSpanLength = 800;      // characters

  ObservationService(MainQueue& mainQueue, Clock& clock, EventSink& events,
                     Accessibility& accessibility, Workspace& workspace);
  ~ObservationService();

  // Ends any observation in progress silently and starts a new one.
  void observe(const std::string& pastedText, std::int64_t timeoutMs);
  // Ends the observation in progress without an event.
  void cancel();

 private:
  void waitForBaseline(const std::string& pastedText, double until);
  void retryBaseline(const std::string& pastedText, double until, const char* reason);
  void startPolling();
  void tick();
  void conclude(const char* reason);

  AXElement focusedElement();
  std::optional<std::string> stringValue(const AXElement& element);
  std::optional<std::string> frontmostApp();

  double now() const { return clock_.monotonicSeconds(); }
  void send(std::optional<std::string> before, std::optional<std::string> after,
            const char* reason);
  // Stops the timers and forgets the observation; its scheduled steps become inert.
  void endObservation();

  MainQueue& mainQueue_;
  Clock& clock_;
  EventSink& events_;
  Accessibility& accessibility_;
  Workspace& workspace_;

  TaskHandle timer_;
  TaskHandle retry_;
  AXElement element_;
  std::optional<std::string> baseline_;
  std::optional<std::string> latest_;
  double lastChangeAt_;
  double deadline_;
  std::uint64_t observation_ = 0;
  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
