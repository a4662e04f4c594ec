#include "tests/support/fake_pasteboard.h"

#include <algorithm>

namespace corvane::testing {

PasteboardBytes bytesOf(const std::string& text) {
  return PasteboardBytes(text.begin(), text.end());
}

void FakePasteboardItem::put(const std::string& type, PasteboardBytes value) {
  if (!bytes.count(type)) typeOrder.push_back(type);
  bytes[type] = std::move(value);
}

std::vector<std::string> FakePasteboardItem::types() {
  std::vector<std::string> all = typeOrder;
  for (const auto& type : promisedTypes)
    if (std::find(all.begin(), all.end(), type) == all.end()) all.push_back(type);
  return all;
}

std::optional<PasteboardBytes> FakePasteboardItem::data(const std::string& type) {
  if (unreadable.count(type)) return std::nullopt;
  bool promised =
      std::find(promisedTypes.begin(), promisedTypes.end(), type) != promisedTypes.end();
  if (!bytes.count(type) && promised && provider) provider->provideData(*this, type);
  auto it = bytes.find(type);
  if (it == bytes.end()) return std::nullopt;
  return it->second;
}

void FakePasteboardItem::setString(const std::string& text, const std::string& type) {
  put(type, bytesOf(text));
}

void FakePasteboard::userCopies(const Contents& contents) {
  current.clear();
  for (const auto& entry : contents) {
    auto item = std::make_shared<FakePasteboardItem>();
    for (const auto& [type, text] : entry) item->put(type, bytesOf(text));
    current.push_back(item);
  }
  ++count;
}

std::optional<std::string> FakePasteboard::appReadsText() {
  if (current.empty()) return std::nullopt;
  // Keeps the item alive through the provider's call, as the platform does.
  auto item = current.front();
  auto bytes = item->data(helper::pbtype::plainText);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

FakePasteboard::Contents FakePasteboard::contents() const {
  Contents result;
  for (const auto& item : current) {
    std::map<std::string, std::string> entry;
    for (const auto& [type, data] : item->bytes)
      entry[type] = std::string(data.begin(), data.end());
    result.push_back(std::move(entry));
  }
  return result;
}

std::optional<std::vector<std::shared_ptr<helper::PasteboardItem>>> FakePasteboard::items() {
  ++itemListReads;
  if (reportsNoItemList) return std::nullopt;
  return std::vector<std::shared_ptr<helper::PasteboardItem>>(current.begin(), current.end());
}

void FakePasteboard::clearContents() {
  current.clear();
  ++count;
}

void FakePasteboard::writeItems(std::vector<helper::NewPasteboardItem> items) {
  for (auto& written : items) {
    auto item = std::make_shared<FakePasteboardItem>();
    for (auto& [type, bytes] : written.data) item->put(type, std::move(bytes));
    item->provider = std::move(written.provider);
    item->promisedTypes = std::move(written.promisedTypes);
    current.push_back(std::move(item));
  }
  ++count;
}

void FakePasteboard::setString(const std::string& text, const std::string& type) {
  // Like the platform after a clear: the string becomes the pasteboard's item.
  if (current.empty()) current.push_back(std::make_shared<FakePasteboardItem>());
  current.front()->put(type, bytesOf(text));
  ++count;
}

}  // namespace corvane::testing
