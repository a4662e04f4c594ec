#pragma once

#include <vector>

#include "helper/paste/pasteboard.h"

namespace corvane::helper::headless {

// A machine without a desktop: a clipboard that starts empty and holds what this process
// writes, which no other application ever reads. Every write takes effect; there is no
// clipboard manager to hand anything to.
class HeadlessPasteboard final : public Pasteboard {
 public:
  std::int64_t changeCount() override { return changeCount_; }
  std::optional<std::vector<std::shared_ptr<PasteboardItem>>> items() override;
  bool clearContents() override;
  bool writeItems(std::vector<NewPasteboardItem> items) override;
  bool setString(const std::string& text, const std::string& type) override;
  void handOffToClipboardManager() override {}

 private:
  std::int64_t changeCount_ = 0;
  std::vector<std::shared_ptr<PasteboardItem>> items_;
};

}  // namespace corvane::helper::headless
