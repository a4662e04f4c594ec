#include "helper/paste/lazy_text_provider.h"

namespace corvane::helper {

LazyTextProvider::LazyTextProvider(std::string text, MainQueue& mainQueue, const Clock& clock)
    : text_(std::move(text)), mainQueue_(mainQueue), clock_(clock) {}

void LazyTextProvider::provideData(PromisedItem& item, const std::string& type,
                                   PasteboardRead read) {
  item.setString(text_, type);
  if (read != PasteboardRead::paste) return;
  bool first = !wasRequested_;
  if (!requestedAt_) requestedAt_ = clock_.monotonicSeconds();
  wasRequested_ = true;
  if (!first) return;
  mainQueue_.post([self = shared_from_this()] {
    if (self->onFirstClaim) self->onFirstClaim();
  });
}

}  // namespace corvane::helper
