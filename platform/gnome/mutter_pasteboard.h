#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"
#include "platform/gnome/mutter_remote_desktop.h"
#include "platform/wayland/owned_item.h"

namespace corvane::helper::gnome {

// The user's clipboard under mutter, through a remote desktop session: this process owns it
// by offering MIME types and serving each transfer mutter asks for from memory; another
// application's item is read type by type through the pipes mutter hands out.
// mutter itself reads every new owner's best text type (its clipboard keeper, which takes
// over the clipboard with that one type when the owner goes): that read is never a paste.
// mutter does not say who else reads, so every other read of a promised type is one.
class MutterPasteboard final : public Pasteboard {
 public:
  // Longest wait for another application's bytes of one type.
  static constexpr double readTimeoutSeconds = 1.0;
  static constexpr std::size_t maxReadBytes = std::size_t{64} << 20;

  explicit MutterPasteboard(std::shared_ptr<MutterRemoteDesktop> session);
  ~MutterPasteboard() override;
  MutterPasteboard(const MutterPasteboard&) = delete;
  MutterPasteboard& operator=(const MutterPasteboard&) = delete;

  std::int64_t changeCount() override;
  std::optional<std::vector<std::shared_ptr<PasteboardItem>>> items() override;
  bool clearContents() override;
  bool writeItems(std::vector<NewPasteboardItem> items) override;
  bool setString(const std::string& text, const std::string& type) override;
  Replaced replaceContents(std::vector<NewPasteboardItem> items,
                           std::int64_t ifChangeCount) override;
  Replaced replaceWithText(const std::string& text, std::int64_t ifChangeCount) override;
  // mutter's keeper already holds the best text type of what this process owns, and keeps it
  // once the session ends: there is nothing to hand over, and nothing more can be.
  void handOffToClipboardManager() override {}

 private:
  void serve(const std::string& mime, std::uint32_t serial, bool byMutter);
  bool stillAt(std::int64_t changeCount);

  std::shared_ptr<MutterRemoteDesktop> session_;
  std::shared_ptr<wayland::OwnedItem> own_;
  // Own writes that took effect; mutter's news of them is not counted again.
  std::int64_t ownWrites_ = 0;
};

}  // namespace corvane::helper::gnome
