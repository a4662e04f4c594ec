/*
 * Keeps a clipboard in memory as a list of items, each holding bytes by type and perhaps types
 * that a provider fills in on request. Reads of an item's data go through
 * `FakePasteboardItem::read`, which decides whether to ask the provider and whether its answer
 * stays; `contents` and `itemsData` look only at what is stored and so do not trigger a provider.
 * `writeItems` appends to the list, so replacing the clipboard takes `clearContents` first.
 * Nothing here is locked.
 */
#include "tests/support/fake_pasteboard.h"

#include <algorithm>

namespace corvane::testing {
namespace {

// Where a provider serves a read that is not a paste: nothing of it stays on the item.
class ScratchItem final : public helper::PromisedItem {
 public:
  std::optional<helper::PasteboardData> served;
  void setString(const std::string& text, const std::string&) override { served = bytesOf(text); }
};

}  // namespace

PasteboardBytes bytesOf(const std::string& text) {
  return PasteboardBytes(text.begin(), text.end());
}

void FakePasteboardItem::put(const std::string& type, helper::PasteboardData value) {
  // A type keeps the place of its first write; a later write changes only its data.
  if (!stored.count(type)) typeOrder.push_back(type);
  stored[type] = std::move(value);
}

std::vector<std::string> FakePasteboardItem::types() {
  std::vector<std::string> all = typeOrder;
  // Promised types follow the stored ones, without repeats: stored A with promised B and A lists
  // A, B.
  for (const auto& type : promisedTypes)
    if (std::find(all.begin(), all.end(), type) == all.end()) all.push_back(type);
  return all;
}

std::optional<helper::PasteboardData> FakePasteboardItem::data(const std::string& type) {
  return read(type, helper::PasteboardRead::paste);
}

std::optional<helper::PasteboardData> FakePasteboardItem::read(const std::string& type,
                                                               helper::PasteboardRead how) {
  // Wins over stored data too, though `types` still lists the type.
  if (unreadable.count(type)) return std::nullopt;
  bool promised =
      std::find(promisedTypes.begin(), promisedTypes.end(), type) != promisedTypes.end();
  if (!stored.count(type) && promised && provider) {
    if (how != helper::PasteboardRead::paste) {
      ScratchItem scratch;
      provider->provideData(scratch, type, how);
      return scratch.served;
    }
    // The provider writes back through `setString`, so the lookup below finds the new data and
    // later reads do not ask again. If it writes nothing, the read returns nothing.
    provider->provideData(*this, type, how);
  }
  auto it = stored.find(type);
  if (it == stored.end()) return std::nullopt;
  return it->second;
}

void FakePasteboardItem::setString(const std::string& text, const std::string& type) {
  put(type, bytesOf(text));
}

void FakePasteboard::userCopies(const Contents& contents) {
  Items items;
  for (const auto& entry : contents) {
    helper::PasteboardItemData data;
    for (const auto& [type, text] : entry) data[type] = bytesOf(text);
    items.push_back(std::move(data));
  }
  userCopiesItems(items);
}

void FakePasteboard::userCopiesItems(const Items& items) {
  current.clear();
  for (const auto& entry : items) {
    auto item = std::make_shared<FakePasteboardItem>();
    for (const auto& [type, data] : entry) item->put(type, data);
    current.push_back(item);
  }
  // One step per copy, however many items it has: two items take the count from 100 to 101.
  ++count;
}

std::optional<std::string> FakePasteboard::appReadsText() {
  auto data = appPastes(helper::pbtype::plainText);
  if (!data) return std::nullopt;
  return std::string(data->bytes.begin(), data->bytes.end());
}

std::optional<helper::PasteboardData> FakePasteboard::appPastes(const std::string& type) {
  if (current.empty()) return std::nullopt;
  // Keeps the item alive through the provider's call, as the platform does.
  auto item = current.front();
  return item->read(type, helper::PasteboardRead::paste);
}

std::vector<std::string> FakePasteboard::appListsTypes() {
  if (current.empty()) return {};
  return current.front()->types();
}

FakePasteboard::Items FakePasteboard::managerCopies() {
  Items copies;
  // A provider called during the loop may change `current`; the copied list keeps the iteration
  // valid and the items alive.
  auto items = current;
  for (const auto& item : items) {
    auto types = item->types();
    // Skipped before any data is read, so the provider of a concealed item is not asked.
    if (std::find(types.begin(), types.end(), helper::pbtype::concealed) != types.end()) continue;
    helper::PasteboardItemData copy;
    for (const auto& type : types)
      if (auto data = item->read(type, helper::PasteboardRead::notPaste)) copy[type] = *data;
    // Kept even if no type could be read, as an empty entry.
    copies.push_back(std::move(copy));
  }
  return copies;
}

FakePasteboard::Contents FakePasteboard::contents() const {
  Contents result;
  for (const auto& item : current) {
    std::map<std::string, std::string> entry;
    for (const auto& [type, data] : item->stored)
      entry[type] = std::string(data.bytes.begin(), data.bytes.end());
    result.push_back(std::move(entry));
  }
  return result;
}

FakePasteboard::Items FakePasteboard::itemsData() const {
  Items result;
  for (const auto& item : current) result.emplace_back(item->stored.begin(), item->stored.end());
  return result;
}

std::optional<std::vector<std::shared_ptr<helper::PasteboardItem>>> FakePasteboard::items() {
  // Counted even when no list is reported. An absent list differs from an empty one, which means
  // an empty clipboard.
  ++itemListReads;
  if (reportsNoItemList) return std::nullopt;
  return std::vector<std::shared_ptr<helper::PasteboardItem>>(current.begin(), current.end());
}

bool FakePasteboard::clearContents() {
  if (failing.count(Write::clear)) return false;
  current.clear();
  // Grows even if the clipboard was already empty; a failed clear leaves both contents and count
  // alone.
  ++count;
  return true;
}

bool FakePasteboard::writeItems(std::vector<helper::NewPasteboardItem> items) {
  if (failing.count(Write::items)) return false;
  for (auto& written : items) {
    auto item = std::make_shared<FakePasteboardItem>();
    for (auto& [type, data] : written.data) item->put(type, std::move(data));
    item->provider = std::move(written.provider);
    item->promisedTypes = std::move(written.promisedTypes);
    current.push_back(std::move(item));
  }
  ++count;
  return true;
}

bool FakePasteboard::setString(const std::string& text, const std::string& type) {
  if (failing.count(Write::string)) return false;
  // Like the platform after a clear: the string becomes the pasteboard's item.
  if (current.empty()) current.push_back(std::make_shared<FakePasteboardItem>());
  // Other types and items stay: with A on the first item, setting B leaves it holding both.
  current.front()->put(type, bytesOf(text));
  ++count;
  return true;
}

}  // namespace corvane::testing
