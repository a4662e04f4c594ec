#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_proxy.h"

struct zwlr_data_control_offer_v1;

namespace corvane::helper::wayland {

// Another application's data as the compositor offers it: the proxy and the MIME types it
// announced. `current` turns false when the offer stops being the clipboard's: its data is
// then gone, whatever a late read would give.
class WlrOffer {
 public:
  WlrOffer(std::shared_ptr<WaylandDisplay> display, WaylandProxy<zwlr_data_control_offer_v1> offer);
  ~WlrOffer();
  WlrOffer(const WlrOffer&) = delete;
  WlrOffer& operator=(const WlrOffer&) = delete;

  zwlr_data_control_offer_v1* proxy() const { return offer_.get(); }
  const std::vector<std::string>& mimeTypes() const { return mimeTypes_; }
  bool current = true;
  // The owner's bytes for `mimeType`, read through a pipe; nothing when it failed.
  std::optional<PasteboardBytes> receive(const std::string& mimeType, double seconds,
                                         std::size_t maxBytes, bool& whole);

 private:
  static void onOffer(void* self, zwlr_data_control_offer_v1*, const char* mimeType);

  std::shared_ptr<WaylandDisplay> display_;
  WaylandProxy<zwlr_data_control_offer_v1> offer_;
  std::vector<std::string> mimeTypes_;
};

// The clipboard's one item while another application owns it; types are read when asked.
std::shared_ptr<PasteboardItem> offeredItem(std::shared_ptr<WlrOffer> offer, double seconds,
                                            std::size_t maxBytes);

}  // namespace corvane::helper::wayland
