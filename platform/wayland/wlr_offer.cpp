#include "platform/wayland/wlr_offer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/wayland/wayland_mime.h"
#include "platform/wayland/wayland_pipes.h"
#include "protocols/wlr-data-control-unstable-v1-client.h"

namespace corvane::helper::wayland {

WlrOffer::WlrOffer(std::shared_ptr<WaylandDisplay> display,
                   WaylandProxy<zwlr_data_control_offer_v1> offer)
    : display_(std::move(display)), offer_(std::move(offer)) {
  static const zwlr_data_control_offer_v1_listener listener = {onOffer};
  zwlr_data_control_offer_v1_add_listener(offer_.get(), &listener, this);
}

WlrOffer::~WlrOffer() = default;

void WlrOffer::onOffer(void* self, zwlr_data_control_offer_v1*, const char* mimeType) {
  static_cast<WlrOffer*>(self)->mimeTypes_.emplace_back(mimeType);
}

std::optional<PasteboardBytes> WlrOffer::receive(const std::string& mimeType, double seconds,
                                                 std::size_t maxBytes, bool& whole) {
  whole = false;
  if (!current || display_->lost()) return std::nullopt;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) return std::nullopt;
  zwlr_data_control_offer_v1_receive(offer_.get(), mimeType.c_str(), ends[1]);
  ::close(ends[1]);  // the compositor passed a copy on to the owner
  if (!display_->flush()) {
    ::close(ends[0]);
    return std::nullopt;
  }
  PipeRead read = readPipe(ends[0], seconds, maxBytes);
  whole = read.whole;
  if (!read.whole) return std::nullopt;
  return std::move(read.bytes);
}

namespace {

class OfferedItem final : public PasteboardItem {
 public:
  OfferedItem(std::shared_ptr<WlrOffer> offer, double seconds, std::size_t maxBytes)
      : offer_(std::move(offer)), seconds_(seconds), maxBytes_(maxBytes) {}

  std::vector<std::string> types() override {
    std::vector<std::string> types;
    for (const auto& mimeType : offer_->mimeTypes()) types.push_back(typeOfMime(mimeType));
    return types;
  }

  std::optional<PasteboardData> data(const std::string& type) override {
    const auto& mimeTypes = offer_->mimeTypes();
    auto it = std::find_if(mimeTypes.begin(), mimeTypes.end(),
                           [&](const std::string& m) { return typeOfMime(m) == type; });
    if (it == mimeTypes.end()) return std::nullopt;
    bool whole = false;
    auto bytes = offer_->receive(*it, seconds_, maxBytes_, whole);
    if (!whole) complete_ = false;
    if (!bytes) return std::nullopt;
    return PasteboardData(std::move(*bytes), PasteboardTypeTag{*it, 8});
  }

  bool complete() override { return complete_; }

 private:
  std::shared_ptr<WlrOffer> offer_;
  double seconds_;
  std::size_t maxBytes_;
  bool complete_ = true;
};

}  // namespace

std::shared_ptr<PasteboardItem> offeredItem(std::shared_ptr<WlrOffer> offer, double seconds,
                                            std::size_t maxBytes) {
  return std::make_shared<OfferedItem>(std::move(offer), seconds, maxBytes);
}

}  // namespace corvane::helper::wayland
