#include "platform/headless/headless_pasteboard.h"

#include <algorithm>

namespace corvane::helper::headless {
namespace {

class StoredItem final : public PasteboardItem, public PromisedItem {
 public:
  explicit StoredItem(NewPasteboardItem item) : item_(std::move(item)) {}

  std::vector<std::string> types() override {
    std::vector<std::string> names;
    for (const auto& [type, bytes] : item_.data) names.push_back(type);
    for (const auto& type : item_.promisedTypes)
      if (!item_.data.count(type)) names.push_back(type);
    return names;
  }

  // The only reader here is this process; like a system that cannot tell reads apart, it
  // reports each one as a paste.
  std::optional<PasteboardData> data(const std::string& type) override {
    auto promised = std::find(item_.promisedTypes.begin(), item_.promisedTypes.end(), type);
    if (!item_.data.count(type) && promised != item_.promisedTypes.end() && item_.provider)
      item_.provider->provideData(*this, type, PasteboardRead::paste);
    auto it = item_.data.find(type);
    if (it == item_.data.end()) return std::nullopt;
    return it->second;
  }

  void setString(const std::string& text, const std::string& type) override {
    item_.data[type] = PasteboardBytes(text.begin(), text.end());
  }

 private:
  NewPasteboardItem item_;
};

}  // namespace

std::optional<std::vector<std::shared_ptr<PasteboardItem>>> HeadlessPasteboard::items() {
  return items_;
}

bool HeadlessPasteboard::clearContents() {
  items_.clear();
  ++changeCount_;
  return true;
}

bool HeadlessPasteboard::writeItems(std::vector<NewPasteboardItem> items) {
  for (auto& item : items) items_.push_back(std::make_shared<StoredItem>(std::move(item)));
  ++changeCount_;
  return true;
}

bool HeadlessPasteboard::setString(const std::string& text, const std::string& type) {
  NewPasteboardItem item;
  item.data[type] = PasteboardBytes(text.begin(), text.end());
  items_.push_back(std::make_shared<StoredItem>(std::move(item)));
  ++changeCount_;
  return true;
}

}  // namespace corvane::helper::headless
