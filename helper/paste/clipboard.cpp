// The user's clipboard around a paste: snapshot, the service's own writes, restore.
#include "helper/paste/paste_service.h"

namespace corvane::helper {

PasteService::Snapshot PasteService::capture(Pasteboard& pasteboard) {
  Snapshot result;
  auto items = pasteboard.items();
  if (!items) return result;
  result.reserve(items->size());
  for (const auto& item : *items) {
    PasteboardItemData entry;
    for (const auto& type : item->types()) {
      if (auto bytes = item->data(type)) entry.insert_or_assign(type, std::move(*bytes));
    }
    result.push_back(std::move(entry));
  }
  return result;
}

void PasteService::restore(Pasteboard& pasteboard) {
  if (pasteboard.changeCount() == ownChangeCount_) {
    ownChangeCount_ = -1;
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

void PasteService::takeSnapshotIfNeeded(bool restoreClipboard) {
  // Equal counts: the service's own earlier text is still there, and `snapshot` still holds
  // the user's clipboard from before it.
  if (restoreClipboard && pasteboard_.changeCount() != ownChangeCount_)
    snapshot_ = capture(pasteboard_);
}

std::uint64_t PasteService::recordOwnWrite() {
  ownChangeCount_ = pasteboard_.changeCount();
  return ++latestWrite_;
}

std::uint64_t PasteService::writeLazyItem(const std::shared_ptr<LazyTextProvider>& provider) {
  NewPasteboardItem item;
  item.provider = provider;
  item.promisedTypes = {pbtype::plainText};
  item.data[pbtype::concealed] = {};
  pasteboard_.clearContents();
  std::vector<NewPasteboardItem> items;
  items.push_back(std::move(item));
  pasteboard_.writeItems(std::move(items));
  return recordOwnWrite();
}

std::uint64_t PasteService::writePlainText(const std::string& text) {
  provider_.reset();
  pasteboard_.clearContents();
  pasteboard_.setString(text, pbtype::plainText);
  return recordOwnWrite();
}

void PasteService::restoreIfLatest(std::uint64_t write) {
  if (write == latestWrite_) restore(pasteboard_);
}

}  // namespace corvane::helper
