#pragma once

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
  std::map<std::string, PasteboardBytes> bytes;
  std::shared_ptr<helper::PasteboardDataProvider> provider;
  std::vector<std::string> promisedTypes;
  // Types whose data cannot be had (an application that no longer answers, say).
  std::set<std::string> unreadable;

  std::vector<std::string> types() override;
  // A promised type not served yet is fetched from the provider, as the platform does.
  std::optional<PasteboardBytes> data(const std::string& type) override;
  void setString(const std::string& text, const std::string& type) override;

  void put(const std::string& type, PasteboardBytes value);
};

// The general pasteboard as the helper relies on it: items with typed bytes, a change count
// that grows with each change of contents, and items whose types a provider serves on
// demand when an application reads them.
class FakePasteboard final : public helper::Pasteboard {
 public:
  // What the tests write and compare: per item, type → bytes as a string.
  using Contents = std::vector<std::map<std::string, std::string>>;

  std::int64_t count = 100;
  std::vector<std::shared_ptr<FakePasteboardItem>> current;
  bool reportsNoItemList = false;
  int itemListReads = 0;

  // Another application puts `contents` on the pasteboard.
  void userCopies(const Contents& contents);
  // An application pastes: reads the plain text of the first item, fetching it from a
  // provider if it is only promised.
  std::optional<std::string> appReadsText();
  // The data on the pasteboard now (promised types not yet served are not in it).
  Contents contents() const;

  std::int64_t changeCount() override { return count; }
  std::optional<std::vector<std::shared_ptr<helper::PasteboardItem>>> items() override;
  void clearContents() override;
  void writeItems(std::vector<helper::NewPasteboardItem> items) override;
  void setString(const std::string& text, const std::string& type) override;
};

PasteboardBytes bytesOf(const std::string& text);

}  // namespace corvane::testing
