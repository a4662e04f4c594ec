#include "helper/context/observation_service.h"

#include "helper/context/characters.h"
#include "helper/context/edit_span.h"
#include "helper/system/secure_field.h"

namespace corvane::helper {

ObservationService::ObservationService(MainQueue& mainQueue, Clock& clock, EventSink& events,
                                       Accessibility& accessibility, Workspace& workspace)
    : mainQueue_(mainQueue),
      clock_(clock),
      events_(events),
      accessibility_(accessibility),
      workspace_(workspace),
      lastChangeAt_(clock.monotonicSeconds()),
      deadline_(clock.monotonicSeconds()) {}

ObservationService::~ObservationService() {
  endObservation();
}

void ObservationService::observe(const std::string& pastedText, std::int64_t timeoutMs) {
  cancel();
  if (pastedText.empty() || !accessibility_.isProcessTrusted()) {
    send(std::nullopt, std::nullopt, editreason::unavailable);
    return;
  }
  deadline_ = now() + static_cast<double>(timeoutMs) / 1000.0;
  waitForBaseline(pastedText, now() + baselineTimeout);
}

void ObservationService::cancel() {
  endObservation();
}

void ObservationService::endObservation() {
  ++observation_;
  timer_.cancel();
  retry_.cancel();
  timer_ = {};
  retry_ = {};
  element_ = nullptr;
  baseline_.reset();
  latest_.reset();
}

void ObservationService::waitForBaseline(const std::string& pastedText, double until) {
  AXElement el = focusedElement();
  // A password field is never read: it is looked at as a field without a value.
  if (!el || isSecureTextField(accessibility_, el))
    return retryBaseline(pastedText, until, editreason::unavailable);
  auto value = stringValue(el);
  if (!value) return retryBaseline(pastedText, until, editreason::unavailable);
  if (exceedsCharacters(*value, maxValueLength)) {
    endObservation();
    send(std::nullopt, std::nullopt, editreason::unavailable);
    return;
  }
  if (!containsCharacters(*value, pastedText))
    return retryBaseline(pastedText, until, editreason::notFound);
  element_ = std::move(el);
  baseline_ = *value;
  latest_ = std::move(*value);
  lastChangeAt_ = now();
  startPolling();
}

void ObservationService::retryBaseline(const std::string& pastedText, double until,
                                       const char* reason) {
  if (!(now() < until)) {
    endObservation();
    send(std::nullopt, std::nullopt, reason);
    return;
  }
  retry_ = mainQueue_.postAfter(baselinePoll,
                                lifetime_.bind([this, number = observation_, pastedText, until] {
                                  if (number == observation_) waitForBaseline(pastedText, until);
                                }));
}

void ObservationService::startPolling() {
  timer_ = mainQueue_.repeat(pollInterval, lifetime_.bind([this, number = observation_] {
    if (number == observation_) tick();
  }));
}

void ObservationService::tick() {
  if (!element_ || !baseline_) {
    // Cannot happen while steps check their observation; end cleanly if it ever does.
    endObservation();
    send(std::nullopt, std::nullopt, editreason::unavailable);
    return;
  }
  AXElement current = focusedElement();
  if (!current || !accessibility_.sameElement(current, element_))
    return conclude(editreason::focusChanged);
  auto value = stringValue(element_);
  if (!value || exceedsCharacters(*value, maxValueLength))
    return conclude(editreason::focusChanged);

  if (!latest_ || !canonicallyEqual(*value, *latest_)) {
    latest_ = *value;
    lastChangeAt_ = now();
  }
  if (now() < deadline_) {
    if (canonicallyEqual(*value, *baseline_)) return;  // nothing changed, or the change was undone
    if (now() - lastChangeAt_ >= settleInterval) conclude(editreason::settled);
    return;
  }
  conclude(editreason::timeout);
}

void ObservationService::conclude(const char* reason) {
  std::optional<std::string> baseline = std::move(baseline_);
  std::optional<std::string> latest = std::move(latest_);
  endObservation();
  if (!baseline || !latest || canonicallyEqual(*baseline, *latest))
    return send(std::nullopt, std::nullopt, editreason::unchanged);

  EditSpan span = changedSpan(*baseline, *latest);
  if (span.before.empty() && span.after.empty())
    return send(std::nullopt, std::nullopt, editreason::unchanged);
  if (exceedsCharacters(span.before, maxSpanLength) || exceedsCharacters(span.after, maxSpanLength))
    return send(std::nullopt, std::nullopt, editreason::tooLarge);
  send(std::move(span.before), std::move(span.after), reason);
}

AXElement ObservationService::focusedElement() {
  auto focused = accessibility_.copyAttribute(accessibility_.systemWide(), axattr::focusedUIElement)
                     .as<AXElement>();
  return focused ? *focused : nullptr;
}

std::optional<std::string> ObservationService::stringValue(const AXElement& element) {
  return accessibility_.copyAttribute(element, axattr::value).as<std::string>();
}

std::optional<std::string> ObservationService::frontmostApp() {
  auto app = workspace_.frontmostApplication();
  return app ? applicationIdentifier(*app) : std::nullopt;
}

void ObservationService::send(std::optional<std::string> before, std::optional<std::string> after,
                              const char* reason) {
  events_.send(ev::EditObservation{std::move(before), std::move(after), reason, frontmostApp()});
}

}  // namespace corvane::helper
