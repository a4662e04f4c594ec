#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"

namespace corvane::helper::wayland {

// An item this process offers on a Wayland clipboard (data-control, mutter's): the MIME types
// it is offered under, and the bytes each read gets, set data first and a promised type from
// its provider.
class OwnedItem final : public PasteboardItem, public PromisedItem {
 public:
  explicit OwnedItem(NewPasteboardItem item);

  // MIME types in the order offered.
  std::vector<std::string> mimeTypes() const;
  // What a reader of `mime` gets; nothing for a type not offered or one the provider left
  // empty. `read` says whether the reader may be pasting.
  std::optional<PasteboardBytes> serve(const std::string& mime, PasteboardRead read);

  std::vector<std::string> types() override;
  // This process reading its own item never pastes.
  std::optional<PasteboardData> data(const std::string& type) override {
    return read(type, PasteboardRead::notPaste);
  }
  void setString(const std::string& text, const std::string& type) override;

 private:
  std::optional<PasteboardData> read(const std::string& type, PasteboardRead kind);

  NewPasteboardItem item_;
  // MIME type → the item's type it serves.
  std::map<std::string, std::string> offered_;
  std::optional<PasteboardData> provided_;
};

}  // namespace corvane::helper::wayland
