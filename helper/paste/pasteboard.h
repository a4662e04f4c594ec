#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::helper {

using PasteboardBytes = std::vector<std::uint8_t>;
// Type (uniform type identifier) → bytes of one pasteboard item.
using PasteboardItemData = std::map<std::string, PasteboardBytes>;

// Pasteboard types the helper writes. A backend whose clipboard names types otherwise maps
// these names to its own.
namespace pbtype {
inline constexpr const char* plainText = "public.utf8-plain-text";
// Asks clipboard history tools to ignore the item.
inline constexpr const char* concealed = "org.nspasteboard.ConcealedType";
}  // namespace pbtype

// An item on the pasteboard, as the platform lists it.
class PasteboardItem {
 public:
  virtual ~PasteboardItem() = default;
  // Types in the item's order.
  virtual std::vector<std::string> types() = 0;
  // Nothing when the data cannot be had. Reading a type another application only promised
  // makes the platform fetch it from that application now.
  virtual std::optional<PasteboardBytes> data(const std::string& type) = 0;
};

// The item a data provider is asked to fill.
class PromisedItem {
 public:
  virtual ~PromisedItem() = default;
  virtual void setString(const std::string& text, const std::string& type) = 0;
};

// Serves promised types of an item written by this process. The platform calls it on the main
// queue when an application reads one of them, and keeps it while the item is on the pasteboard.
class PasteboardDataProvider {
 public:
  virtual ~PasteboardDataProvider() = default;
  virtual void provideData(PromisedItem& item, const std::string& type) = 0;
};

// An item to write: data set now, and types promised to be served by `provider` on demand.
struct NewPasteboardItem {
  PasteboardItemData data;
  std::shared_ptr<PasteboardDataProvider> provider;
  std::vector<std::string> promisedTypes;
};

// The general pasteboard (the user's clipboard). Main queue only. Writes report nothing.
// Threading: called on the main queue; data providers are called back on the main queue.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Grows with every change of contents, by anyone.
  virtual std::int64_t changeCount() = 0;
  // Items in pasteboard order, empty when the pasteboard is; nothing when the item list
  // cannot be read.
  virtual std::optional<std::vector<std::shared_ptr<PasteboardItem>>> items() = 0;
  // One change of contents each.
  virtual void clearContents() = 0;
  virtual void writeItems(std::vector<NewPasteboardItem> items) = 0;
  virtual void setString(const std::string& text, const std::string& type) = 0;
};

}  // namespace corvane::helper
