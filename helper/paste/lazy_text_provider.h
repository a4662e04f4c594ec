#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/main_queue.h"
#include "helper/paste/pasteboard.h"

namespace corvane::helper {

// Serves the transcript of a pasteboard paste whenever an application reads it, and remembers
// the first paste read: it is the claim by which the paste is judged. Other reads (a type
// listing, a clipboard manager) get the text too but claim nothing.
class LazyTextProvider final : public PasteboardDataProvider,
                               public std::enable_shared_from_this<LazyTextProvider> {
 public:
  LazyTextProvider(std::string text, MainQueue& mainQueue, const Clock& clock);

  void provideData(PromisedItem& item, const std::string& type, PasteboardRead read) override;

  const std::string& text() const { return text_; }
  bool wasRequested() const { return wasRequested_; }
  // Monotonic seconds of the first paste read.
  std::optional<double> requestedAt() const { return requestedAt_; }

  // Started once, on the main queue after the first paste read (never inside the platform's call).
  std::function<void()> onFirstClaim;

 private:
  const std::string text_;
  bool wasRequested_ = false;
  std::optional<double> requestedAt_;
  MainQueue& mainQueue_;
  const Clock& clock_;
};

}  // namespace corvane::helper
