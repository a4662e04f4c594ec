#include "platform/wayland/wlr_pasteboard.h"

#include <wayland-client.h>

#include "platform/wayland/wlr_owned_source.h"
#include "protocols/wlr-data-control-unstable-v1-client.h"

namespace corvane::helper::wayland {

std::unique_ptr<WlrPasteboard> WlrPasteboard::create(std::shared_ptr<WaylandDisplay> display) {
  if (!display) return nullptr;
  std::unique_ptr<WlrPasteboard> self(new WlrPasteboard(std::move(display)));
  if (!self->bindAll()) return nullptr;
  return self;
}

WlrPasteboard::WlrPasteboard(std::shared_ptr<WaylandDisplay> display)
    : display_(std::move(display)) {}

WlrPasteboard::~WlrPasteboard() {
  own_.reset();
  selection_.reset();
  announced_.clear();
  device_.reset();
  manager_.reset();
  seat_.reset();
  display_->flush();
}

bool WlrPasteboard::bindAll() {
  // Version 2 adds the primary selection, which this clipboard ignores but must release.
  manager_ = holdProxy(static_cast<zwlr_data_control_manager_v1*>(
                           display_->bind(zwlr_data_control_manager_v1_interface, 1, 2)),
                       zwlr_data_control_manager_v1_destroy);
  seat_ =
      holdProxy(static_cast<wl_seat*>(display_->bind(wl_seat_interface, 1, 1)), wl_seat_destroy);
  if (!manager_ || !seat_) return false;
  device_ = holdProxy(zwlr_data_control_manager_v1_get_data_device(manager_.get(), seat_.get()),
                      zwlr_data_control_device_v1_destroy);
  static const zwlr_data_control_device_v1_listener listener = {onDataOffer, onSelection,
                                                                onFinished, onPrimarySelection};
  zwlr_data_control_device_v1_add_listener(device_.get(), &listener, this);
  // The device starts with the current selection: the count starts after it.
  if (!display_->roundtrip()) return false;
  changeCount_ = 0;
  return device_ != nullptr;
}

void WlrPasteboard::onDataOffer(void* data, zwlr_data_control_device_v1*,
                                zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<WlrPasteboard*>(data);
  self->announced_[offer] = std::make_shared<WlrOffer>(
      self->display_, holdProxy(offer, zwlr_data_control_offer_v1_destroy));
}

void WlrPasteboard::onSelection(void* data, zwlr_data_control_device_v1*,
                                zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<WlrPasteboard*>(data);
  if (self->selection_) self->selection_->current = false;
  self->selection_.reset();
  if (auto it = self->announced_.find(offer); it != self->announced_.end()) {
    self->selection_ = std::move(it->second);
    self->announced_.erase(it);
  }
  if (!self->writing_) ++self->changeCount_;
}

void WlrPasteboard::onFinished(void* data, zwlr_data_control_device_v1*) {
  auto* self = static_cast<WlrPasteboard*>(data);
  self->device_.reset();
}

void WlrPasteboard::onPrimarySelection(void* data, zwlr_data_control_device_v1*,
                                       zwlr_data_control_offer_v1* offer) {
  static_cast<WlrPasteboard*>(data)->announced_.erase(offer);
}

std::optional<std::vector<std::shared_ptr<PasteboardItem>>> WlrPasteboard::items() {
  if (!device_ || display_->lost()) return std::nullopt;
  // What another application did meanwhile, before answering.
  if (!display_->roundtrip()) return std::nullopt;
  std::vector<std::shared_ptr<PasteboardItem>> items;
  if (own_ && own_->live()) {
    items.push_back(own_->item());
  } else if (selection_) {
    items.push_back(offeredItem(selection_, readTimeoutSeconds, maxReadBytes));
  }
  return items;
}

bool WlrPasteboard::select(std::unique_ptr<OwnedSource> next) {
  if (!device_ || display_->lost()) return false;
  zwlr_data_control_device_v1_set_selection(device_.get(), next ? next->proxy() : nullptr);
  writing_ = true;
  const bool done = display_->roundtrip();
  writing_ = false;
  if (!done) return false;
  // The source it replaces goes only now, so the clipboard is never empty in between.
  own_ = std::move(next);
  ++changeCount_;
  return true;
}

bool WlrPasteboard::clearContents() {
  return select(nullptr);
}

bool WlrPasteboard::writeItems(std::vector<NewPasteboardItem> items) {
  // The clipboard holds one item.
  if (items.empty()) return select(nullptr);
  if (!manager_) return false;
  return select(
      std::make_unique<OwnedSource>(manager_.get(), std::move(items.front()), display_->context()));
}

bool WlrPasteboard::setString(const std::string& text, const std::string& type) {
  std::vector<NewPasteboardItem> items(1);
  items[0].data[type] = PasteboardBytes(text.begin(), text.end());
  return writeItems(std::move(items));
}

bool WlrPasteboard::stillAt(std::int64_t changeCount) {
  return display_->roundtrip() && changeCount_ == changeCount;
}

Pasteboard::Replaced WlrPasteboard::replaceContents(std::vector<NewPasteboardItem> items,
                                                    std::int64_t ifChangeCount) {
  if (!stillAt(ifChangeCount)) return Replaced::no;
  return writeItems(std::move(items)) ? Replaced::yes : Replaced::no;
}

Pasteboard::Replaced WlrPasteboard::replaceWithText(const std::string& text,
                                                    std::int64_t ifChangeCount) {
  if (!stillAt(ifChangeCount)) return Replaced::no;
  return setString(text, pbtype::plainText) ? Replaced::yes : Replaced::no;
}

}  // namespace corvane::helper::wayland
