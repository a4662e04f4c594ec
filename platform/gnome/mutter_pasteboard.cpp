#include "platform/gnome/mutter_pasteboard.h"

#include <algorithm>

#include "common/file_descriptor.h"
#include "platform/wayland/owned_item.h"
#include "platform/wayland/wayland_mime.h"
#include "platform/wayland/wayland_pipes.h"

namespace corvane::helper::gnome {
namespace {

// Offered for an instant to empty the clipboard: mutter's keeper copies no such type, so when
// this process then gives the clipboard up, the keeper has nothing to put back.
constexpr const char* kEmptyingMime = "application/x-corvane-emptying";

// Another application's item: its types are read through a pipe each, while it is still the
// owner.
class ForeignItem final : public PasteboardItem {
 public:
  ForeignItem(std::shared_ptr<MutterRemoteDesktop> session, std::vector<std::string> mimeTypes,
              std::int64_t owner)
      : session_(std::move(session)), mimeTypes_(std::move(mimeTypes)), owner_(owner) {}

  std::vector<std::string> types() override {
    std::vector<std::string> types;
    for (const auto& mimeType : mimeTypes_) types.push_back(wayland::typeOfMime(mimeType));
    return types;
  }

  std::optional<PasteboardData> data(const std::string& type) override {
    auto it = std::find_if(mimeTypes_.begin(), mimeTypes_.end(),
                           [&](const std::string& m) { return wayland::typeOfMime(m) == type; });
    if (it == mimeTypes_.end() || session_->selection().foreignChanges != owner_)
      return std::nullopt;
    const int fd = session_->selectionRead(*it);
    if (fd < 0) {
      complete_ = false;  // the type is there, its bytes could not be had
      return std::nullopt;
    }
    auto read =
        wayland::readPipe(fd, MutterPasteboard::readTimeoutSeconds, MutterPasteboard::maxReadBytes);
    if (!read.whole) {
      complete_ = false;
      return std::nullopt;
    }
    return PasteboardData(std::move(read.bytes), PasteboardTypeTag{*it, 8});
  }

  bool complete() override { return complete_; }

 private:
  std::shared_ptr<MutterRemoteDesktop> session_;
  std::vector<std::string> mimeTypes_;
  // The owner change it belongs to: a later owner's bytes are not this item's.
  std::int64_t owner_;
  bool complete_ = true;
};

}  // namespace

MutterPasteboard::MutterPasteboard(std::shared_ptr<MutterRemoteDesktop> session)
    : session_(std::move(session)) {
  session_->onTransfer([this](const std::string& mime, std::uint32_t serial, bool byMutter) {
    serve(mime, serial, byMutter);
  });
}

MutterPasteboard::~MutterPasteboard() {
  session_->onTransfer(nullptr);
}

std::int64_t MutterPasteboard::changeCount() {
  return session_->selection().foreignChanges + ownWrites_;
}

void MutterPasteboard::serve(const std::string& mime, std::uint32_t serial, bool byMutter) {
  std::optional<PasteboardBytes> bytes;
  if (own_) bytes = own_->serve(mime, byMutter ? PasteboardRead::notPaste : PasteboardRead::paste);
  const int fd = bytes ? session_->selectionWrite(serial) : -1;
  if (fd >= 0) wayland::writePipe(fd, std::move(*bytes), session_->context());
  session_->selectionWriteDone(serial, fd >= 0);
}

std::optional<std::vector<std::shared_ptr<PasteboardItem>>> MutterPasteboard::items() {
  if (session_->closed() || !session_->sync()) return std::nullopt;
  const MutterSelection selection = session_->selection();
  std::vector<std::shared_ptr<PasteboardItem>> items;
  if (selection.ownedHere && own_) {
    items.push_back(own_);
  } else if (!selection.mimeTypes.empty()) {
    items.push_back(
        std::make_shared<ForeignItem>(session_, selection.mimeTypes, selection.foreignChanges));
  }
  return items;
}

bool MutterPasteboard::clearContents() {
  // Giving the clipboard up alone would let mutter's keeper put back its copy of the last
  // owner's text.
  if (!session_->setSelection({kEmptyingMime}) || !session_->setSelection({})) return false;
  own_.reset();
  ++ownWrites_;
  return true;
}

bool MutterPasteboard::writeItems(std::vector<NewPasteboardItem> items) {
  // The clipboard holds one item.
  if (items.empty()) return clearContents();
  auto item = std::make_shared<wayland::OwnedItem>(std::move(items.front()));
  auto previous = std::exchange(own_, item);
  if (!session_->setSelection(item->mimeTypes())) {
    own_ = std::move(previous);
    return false;
  }
  ++ownWrites_;
  return true;
}

bool MutterPasteboard::setString(const std::string& text, const std::string& type) {
  std::vector<NewPasteboardItem> items(1);
  items[0].data[type] = PasteboardBytes(text.begin(), text.end());
  return writeItems(std::move(items));
}

bool MutterPasteboard::stillAt(std::int64_t changeCount) {
  return session_->sync() && this->changeCount() == changeCount;
}

Pasteboard::Replaced MutterPasteboard::replaceContents(std::vector<NewPasteboardItem> items,
                                                       std::int64_t ifChangeCount) {
  if (!stillAt(ifChangeCount)) return Replaced::no;
  return writeItems(std::move(items)) ? Replaced::yes : Replaced::no;
}

Pasteboard::Replaced MutterPasteboard::replaceWithText(const std::string& text,
                                                       std::int64_t ifChangeCount) {
  if (!stillAt(ifChangeCount)) return Replaced::no;
  return setString(text, pbtype::plainText) ? Replaced::yes : Replaced::no;
}

}  // namespace corvane::helper::gnome
