#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "helper/paste/pasteboard.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_proxy.h"
#include "platform/wayland/wlr_offer.h"

struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;

namespace corvane::helper::wayland {

class OwnedSource;

// The user's clipboard on a wlroots compositor, through its data-control protocol: it reads
// and sets the seat's selection without a window or the focus. What this process writes is
// served from memory when another application reads it, a promised type asking its provider
// then; another application's clipboard is read type by type through pipes. The change count
// follows the compositor's selection events, each own write counting once.
// The compositor does not say who reads: every read of a promised type is a paste.
class WlrPasteboard final : public Pasteboard {
 public:
  // Longest wait for another application's bytes of one type.
  static constexpr double readTimeoutSeconds = 1.0;
  static constexpr std::size_t maxReadBytes = std::size_t{64} << 20;

  // Nothing when the compositor lacks data-control or a seat.
  static std::unique_ptr<WlrPasteboard> create(std::shared_ptr<WaylandDisplay> display);
  ~WlrPasteboard() override;
  WlrPasteboard(const WlrPasteboard&) = delete;
  WlrPasteboard& operator=(const WlrPasteboard&) = delete;

  std::int64_t changeCount() override { return changeCount_; }
  std::optional<std::vector<std::shared_ptr<PasteboardItem>>> items() override;
  bool clearContents() override;
  bool writeItems(std::vector<NewPasteboardItem> items) override;
  bool setString(const std::string& text, const std::string& type) override;
  // One write, the clipboard never empty in between; the count is checked against the
  // compositor's latest news, though another application may still change it just before.
  Replaced replaceContents(std::vector<NewPasteboardItem> items,
                           std::int64_t ifChangeCount) override;
  Replaced replaceWithText(const std::string& text, std::int64_t ifChangeCount) override;
  // Nothing outlives its owner on wlroots: no clipboard manager takes the content over.
  void handOffToClipboardManager() override {}

 private:
  explicit WlrPasteboard(std::shared_ptr<WaylandDisplay> display);
  bool bindAll();
  // Makes `next` the selection (none: empties it) and waits until the compositor did.
  bool select(std::unique_ptr<OwnedSource> next);
  // False when the count moved on, once what the compositor sent meanwhile is taken in.
  bool stillAt(std::int64_t changeCount);

  static void onDataOffer(void* self, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* offer);
  static void onSelection(void* self, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* offer);
  static void onFinished(void* self, zwlr_data_control_device_v1*);
  static void onPrimarySelection(void* self, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* offer);

  std::shared_ptr<WaylandDisplay> display_;
  WaylandProxy<wl_seat> seat_ = noProxy<wl_seat>();
  WaylandProxy<zwlr_data_control_manager_v1> manager_ = noProxy<zwlr_data_control_manager_v1>();
  WaylandProxy<zwlr_data_control_device_v1> device_ = noProxy<zwlr_data_control_device_v1>();
  // Offers announced, not yet named the selection.
  std::map<zwlr_data_control_offer_v1*, std::shared_ptr<WlrOffer>> announced_;
  std::shared_ptr<WlrOffer> selection_;
  std::unique_ptr<OwnedSource> own_;
  std::int64_t changeCount_ = 0;
  // Set while an own write is on its way: its selection event is the write's, counted once.
  bool writing_ = false;
};

}  // namespace corvane::helper::wayland
