/*
 * Maps the MIME types a Wayland reader may ask for to the item's own types, and answers reads from
 * set data or from the provider. The constructor fills `offered_`; `serve` looks a name up there
 * and goes on to `read`. For a promised type `read` calls the provider, whose text comes back
 * through `setString` into `provided_` and counts only if it is there when that call returns.
 */
#include "platform/wayland/owned_item.h"

#include <algorithm>
#include <utility>

#include "platform/wayland/wayland_mime.h"

namespace corvane::helper::wayland {

OwnedItem::OwnedItem(NewPasteboardItem item) : item_(std::move(item)) {
  // Tagged data goes back under the MIME type it was read as; plain text under every name
  // applications ask for.
  const auto add = [&](const std::string& type, const std::optional<PasteboardTypeTag>& tag) {
    if (tag) {
      offered_.emplace(tag->type, type);
    } else if (type == pbtype::plainText) {
      for (const auto& name : textMimes()) offered_.emplace(name, type);
    } else {
      offered_.emplace(mimeOfType(type), type);
    }
  };
  // Set data goes in before promises: `emplace` keeps the first entry for a name, so where both
  // claim one MIME type, the set data's type serves it.
  for (const auto& [type, data] : item_.data) add(type, data.tag);
  for (const auto& type : item_.promisedTypes) add(type, std::nullopt);
}

std::vector<std::string> OwnedItem::mimeTypes() const {
  std::vector<std::string> names;
  for (const auto& [mimeType, type] : offered_) names.push_back(mimeType);
  return names;
}

std::vector<std::string> OwnedItem::types() {
  std::vector<std::string> names;
  for (const auto& [type, data] : item_.data) names.push_back(type);
  // A type both set and promised is listed once.
  for (const auto& type : item_.promisedTypes)
    if (!item_.data.count(type)) names.push_back(type);
  return names;
}

std::optional<PasteboardBytes> OwnedItem::serve(const std::string& mimeType, PasteboardRead kind) {
  auto served = offered_.find(mimeType);
  if (served == offered_.end()) return std::nullopt;
  auto data = read(served->second, kind);
  if (!data) return std::nullopt;
  // The concealed marker, set empty, carries the value history tools look for.
  if (served->second == pbtype::concealed && !data->tag && data->bytes.empty()) {
    const std::string value = mime::passwordHintValue;
    data->bytes.assign(value.begin(), value.end());
  }
  return std::move(data->bytes);
}

std::optional<PasteboardData> OwnedItem::read(const std::string& type, PasteboardRead kind) {
  if (auto it = item_.data.find(type); it != item_.data.end()) return it->second;
  const auto& promised = item_.promisedTypes;
  if (!item_.provider || std::find(promised.begin(), promised.end(), type) == promised.end())
    return std::nullopt;
  // Cleared first, so that a provider that sets nothing yields nothing, not an earlier answer.
  provided_.reset();
  item_.provider->provideData(*this, type, kind);
  return std::exchange(provided_, std::nullopt);
}

// The type is ignored: the text answers whichever type `read` is asking the provider for.
void OwnedItem::setString(const std::string& text, const std::string&) {
  provided_ = PasteboardData(PasteboardBytes(text.begin(), text.end()));
}

}  // namespace corvane::helper::wayland
