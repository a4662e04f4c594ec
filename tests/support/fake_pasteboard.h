#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"

namespace corvane::testing {

using helper::PasteboardBytes;

// One item of the fake pasteboard: data in type order, and types promised by a provider.
class FakePasteboardItem final : public helper::PasteboardItem, public helper::PromisedItem {
 public:
  std::vector<std::string> typeOrder;
  std::map<std::string, helper::PasteboardData> stored;
  std::shared_ptr<helper::PasteboardDataProvider> provider;
  std::vector<std::string> promisedTypes;
  // Types whose data cannot be had (an application that no longer answers, say).
  std::set<std::string> unreadable;
  // Types that did not come in time: the item is not whole.
  bool partial = false;

  std::vector<std::string> types() override;
  // A paste read.
  std::optional<helper::PasteboardData> data(const std::string& type) override;
  void setString(const std::string& text, const std::string& type) override;
  bool complete() override { return !partial; }

  // A promised type not served yet is fetched from the provider, as the platform does. Only
  // what a paste fetched stays on the item; any other read asks the provider again each time.
  std::optional<helper::PasteboardData> read(const std::string& type, helper::PasteboardRead how);
  void put(const std::string& type, helper::PasteboardData value);
};

// The general pasteboard as the helper relies on it: items with typed bytes, a change count
// that grows with each change of contents, and items whose types a provider serves on
// demand when an application reads them.
class FakePasteboard final : public helper::Pasteboard {
 public:
  // What the tests write and compare: per item, type → bytes as a string.
  using Contents = std::vector<std::map<std::string, std::string>>;
  using Items = std::vector<helper::PasteboardItemData>;
  enum class Write { clear, items, string };

  std::int64_t count = 100;
  std::vector<std::shared_ptr<FakePasteboardItem>> current;
  bool reportsNoItemList = false;
  int itemListReads = 0;
  // Writes of these kinds do not take effect (another client keeps the clipboard, say).
  std::set<Write> failing;
  int handOffs = 0;
  // What happens while the clipboard is read ahead of a paste (another application copies, say).
  std::function<void()> duringPrefetch;

  // Another application puts `contents` on the pasteboard.
  void userCopies(const Contents& contents);
  void userCopiesItems(const Items& items);
  // An application pastes: reads the plain text of the first item, fetching it from a
  // provider if it is only promised.
  std::optional<std::string> appReadsText();
  // An application converts one type of the first item to paste it.
  std::optional<helper::PasteboardData> appPastes(const std::string& type);
  // An application asks which types the first item offers, and reads nothing.
  std::vector<std::string> appListsTypes();
  // A clipboard manager that honours the concealed marker: it stores a copy of every item
  // that does not carry the marker and returns what it stored.
  Items managerCopies();
  // The data on the pasteboard now (promised types not yet served are not in it).
  Contents contents() const;
  Items itemsData() const;

  std::int64_t changeCount() override { return count; }
  std::optional<std::vector<std::shared_ptr<helper::PasteboardItem>>> items() override;
  bool clearContents() override;
  bool writeItems(std::vector<helper::NewPasteboardItem> items) override;
  bool setString(const std::string& text, const std::string& type) override;
  void handOffToClipboardManager() override { ++handOffs; }
  void prefetch(std::function<void()> ready) override {
    if (duringPrefetch) duringPrefetch();
    ready();
  }
};

PasteboardBytes bytesOf(const std::string& text);

}  // namespace corvane::testing
