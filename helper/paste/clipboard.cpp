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
  if (pasteboard.changeCount() == ownChangeCount_) {
    ownChangeCount_ = -1;
    keptText_.reset();
    pasteboard.clearContents();
    if (!snapshot_.empty()) {
      std::vector<NewPasteboardItem> items;
      items.reserve(snapshot_.size());
      // The snapshot is dropped below, so its bytes move into the new items.
      for (auto& entry : snapshot_) items.push_back({std::move(entry), nullptr, {}});
      pasteboard.writeItems(std::move(items));
    }
  }
  snapshot_.clear();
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

std::uint64_t PasteService::recordOwnWrite(const std::string& text, bool restoring) {
  ownChangeCount_ = pasteboard_.changeCount();
  keptText_ = restoring ? std::nullopt : std::optional<std::string>(text);
  return ++latestWrite_;
}

std::uint64_t PasteService::writeLazyItem(const std::shared_ptr<LazyTextProvider>& provider,
                                          bool restoring) {
  NewPasteboardItem item;
  item.provider = provider;
  item.promisedTypes = {pbtype::plainText};
  item.data[pbtype::concealed] = {};
  pasteboard_.clearContents();
  std::vector<NewPasteboardItem> items;
  items.push_back(std::move(item));
  pasteboard_.writeItems(std::move(items));
  return recordOwnWrite(provider->text(), restoring);
}

std::uint64_t PasteService::writePlainText(const std::string& text, bool restoring) {
  provider_.reset();
  pasteboard_.clearContents();
  pasteboard_.setString(text, pbtype::plainText);
  return recordOwnWrite(text, restoring);
}

void PasteService::restoreIfLatest(std::uint64_t write) {
  if (write == latestWrite_) restore(pasteboard_);
}

}  // namespace corvane::helper
