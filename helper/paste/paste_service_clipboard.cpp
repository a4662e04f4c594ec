// The user's clipboard around a paste: snapshot, the service's own writes, restore.
#include "helper/paste/paste_messages.h"
#include "helper/paste/paste_service.h"

namespace corvane::helper {

std::optional<PasteService::Snapshot> PasteService::capture(Pasteboard& pasteboard) {
  auto items = pasteboard.items();
  if (!items) return std::nullopt;
  Snapshot result;
  result.reserve(items->size());
  bool anyType = false;
  bool anyData = false;
  for (const auto& item : *items) {
    PasteboardItemData entry;
    for (const auto& type : item->types()) {
      anyType = true;
      if (auto bytes = item->data(type)) entry.insert_or_assign(type, std::move(*bytes));
    }
    anyData = anyData || !entry.empty();
    result.push_back(std::move(entry));
  }
  // Typed items of which nothing could be read are not an empty clipboard.
  if (anyType && !anyData) return std::nullopt;
  return result;
}

void PasteService::restore(Pasteboard& pasteboard) {
  if (pasteboard.changeCount() != ownChangeCount_) {
    snapshot_.clear();
    return;
  }
  keptText_.reset();
  if (writeSnapshot(pasteboard)) {
    ownChangeCount_ = -1;
    snapshot_.clear();
    return;
  }
  // The user's clipboard did not come back: the snapshot waits for the next restore, and
  // whatever the failed write left on the pasteboard counts as the service's own.
  ownChangeCount_ = pasteboard.changeCount();
}

bool PasteService::writeSnapshot(Pasteboard& pasteboard) const {
  if (!pasteboard.clearContents()) return false;
  if (snapshot_.empty()) return true;
  std::vector<NewPasteboardItem> items;
  items.reserve(snapshot_.size());
  // Copied, not moved: the snapshot must outlive a write that fails.
  for (const auto& entry : snapshot_) items.push_back({entry, nullptr, {}});
  return pasteboard.writeItems(std::move(items));
}

void PasteService::handOffClipboard() {
  pasteboard_.handOffToClipboardManager();
}

bool PasteService::prepareRestore(bool restoreClipboard) {
  if (!restoreClipboard) return false;
  if (pasteboard_.changeCount() == ownChangeCount_) {
    // The service's own earlier text is still there: kept by its paste, it is now the user's
    // clipboard; otherwise `snapshot` still holds the clipboard from before it.
    if (keptText_)
      snapshot_ = {{{pbtype::plainText, PasteboardBytes(keptText_->begin(), keptText_->end())}}};
    return true;
  }
  auto captured = capture(pasteboard_);
  if (!captured) {
    // Restoring nothing would clear the pasteboard: the transcript stays instead.
    events_.log(level::warn, pastelog::captureFailed);
    snapshot_.clear();
    return false;
  }
  snapshot_ = std::move(*captured);
  return true;
}

PasteService::OwnWrite PasteService::recordOwnWrite(std::optional<std::string> keptText,
                                                    bool offered) {
  ownChangeCount_ = pasteboard_.changeCount();
  keptText_ = std::move(keptText);
  return {++latestWrite_, offered};
}

PasteService::OwnWrite PasteService::writeLazyItem(
    const std::shared_ptr<LazyTextProvider>& provider, bool restoring) {
  if (!pasteboard_.clearContents()) return {};
  NewPasteboardItem item;
  item.provider = provider;
  item.promisedTypes = {pbtype::plainText};
  item.data[pbtype::concealed] = PasteboardBytes{};
  std::vector<NewPasteboardItem> items;
  items.push_back(std::move(item));
  bool offered = pasteboard_.writeItems(std::move(items));
  provider_ = provider;
  return recordOwnWrite(offered && !restoring ? std::optional(provider->text()) : std::nullopt,
                        offered);
}

PasteService::OwnWrite PasteService::writePlainText(const std::string& text, bool restoring) {
  provider_.reset();
  if (!pasteboard_.clearContents()) return {};
  bool offered = pasteboard_.setString(text, pbtype::plainText);
  return recordOwnWrite(offered && !restoring ? std::optional(text) : std::nullopt, offered);
}

void PasteService::restoreIfLatest(std::uint64_t write) {
  if (write == 0) {
    // This paste changed nothing: its snapshot is still due only to an earlier own write that
    // is still on the pasteboard.
    if (pasteboard_.changeCount() != ownChangeCount_) snapshot_.clear();
    return;
  }
  if (write == latestWrite_) restore(pasteboard_);
}

}  // namespace corvane::helper
