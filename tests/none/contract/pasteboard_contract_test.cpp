#include "tests/contract/pasteboard_contract.h"
#include "tests/contract/backend_name.h"

#include "platform/headless/headless_pasteboard.h"
#include "tests/support/fake_pasteboard.h"

namespace corvane::testing {
namespace {

// The fake plays the other applications itself.
class FakePasteboardTraits {
 public:
  static constexpr const char* name = "fake";
  helper::Pasteboard& pasteboard() { return fake_; }
  void copy(const PasteboardItems& items) { fake_.userCopiesItems(items); }
  std::optional<helper::PasteboardData> paste(const std::string& type) {
    return fake_.appPastes(type);
  }
  std::vector<std::string> listTypes() { return fake_.appListsTypes(); }
  std::optional<PasteboardItems> managerCopies() { return fake_.managerCopies(); }
  bool failWrites() {
    using Write = FakePasteboard::Write;
    fake_.failing = {Write::clear, Write::items, Write::string};
    return true;
  }

 private:
  FakePasteboard fake_;
};

// No desktop: this process is the only application, so it fills and reads the clipboard
// through the port; no clipboard manager runs and every write takes effect.
class HeadlessPasteboardTraits {
 public:
  static constexpr const char* name = "headless";
  helper::Pasteboard& pasteboard() { return headless_; }
  void copy(const PasteboardItems& items) { EXPECT_TRUE(writeBack(headless_, items)); }
  std::optional<helper::PasteboardData> paste(const std::string& type) {
    auto first = firstItem();
    return first ? first->data(type) : std::nullopt;
  }
  std::vector<std::string> listTypes() {
    auto first = firstItem();
    return first ? first->types() : std::vector<std::string>{};
  }
  std::optional<PasteboardItems> managerCopies() { return std::nullopt; }
  bool failWrites() { return false; }

 private:
  std::shared_ptr<helper::PasteboardItem> firstItem() {
    auto items = headless_.items();
    return items && !items->empty() ? items->front() : nullptr;
  }
  helper::headless::HeadlessPasteboard headless_;
};

using Backends = ::testing::Types<FakePasteboardTraits, HeadlessPasteboardTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(Pasteboard, PasteboardContract, Backends, BackendName);

}  // namespace
}  // namespace corvane::testing
