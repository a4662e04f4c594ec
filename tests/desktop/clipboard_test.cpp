// The X11 clipboard backend against the real X server: the pasteboard contract with a peer
// connection and xclip as the other applications, then what only X11 shows (targets and
// their encodings, INCR both ways, owners that hang or exit, the change count, hand-off).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/x11_clipboard_targets.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/pasteboard_contract.h"
#include "tests/desktop/clipboard_backend.h"
#include "tests/support/desktop.h"

namespace corvane::testing {
namespace {

namespace lx = helper::linuxdesktop;
namespace xtarget = lx::xtarget;
using helper::PasteboardBytes;
using helper::PasteboardData;
using helper::PasteboardTypeTag;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_DESKTOP(); }
};
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// The peer's targets for items copied in the pasteboard's terms.
std::vector<PeerTarget> peerTargets(const helper::PasteboardItemData& item) {
  std::vector<PeerTarget> targets;
  for (const auto& [type, data] : item) {
    std::string target = lx::targetOfType(type);
    targets.push_back({target, data.tag ? data.tag->type : target,
                       data.tag ? data.tag->format : 8, data.bytes});
  }
  return targets;
}

class X11PasteboardTraits {
 public:
  static constexpr const char* name = "x11";
  static constexpr bool singleItem = true;
  // Untagged data is served under its own target name, 8 bits per unit.
  static PasteboardItems comparable(const PasteboardItems& items) {
    PasteboardItems result = items;
    for (auto& item : result)
      for (auto& [type, data] : item)
        if (!data.tag) data.tag = PasteboardTypeTag{lx::targetOfType(type), 8};
    return result;
  }
  static PasteboardBytes concealedMarker() {
    std::string value = xtarget::passwordHintValue;
    return PasteboardBytes(value.begin(), value.end());
  }

  helper::Pasteboard& pasteboard() { return backend_.clipboard(); }
  void copy(const PasteboardItems& items) {
    ASSERT_LE(items.size(), 1u);
    if (items.empty()) {
      // An application that copied and exited: nobody owns the clipboard.
      ASSERT_TRUE(backend_.peer().copy({}));
      backend_.peer().exitApplication();
      return;
    }
    ASSERT_TRUE(backend_.peer().copy(peerTargets(items.front())));
  }
  std::optional<PasteboardData> paste(const std::string& type) {
    auto data = backend_.peer().paste(lx::targetOfType(type));
    if (!data) return std::nullopt;
    return PasteboardData(data->bytes, PasteboardTypeTag{data->type, data->format});
  }
  std::vector<std::string> listTypes() {
    std::vector<std::string> types;
    for (const auto& target : backend_.peer().targets().value_or(std::vector<std::string>{}))
      types.push_back(lx::typeOfTarget(target));
    return types;
  }
  std::optional<PasteboardItems> managerCopies() {
    auto stored = backend_.peer().readAllAsManager();
    if (!stored) return std::nullopt;
    if (stored->empty()) return PasteboardItems{};
    helper::PasteboardItemData item;
    for (const auto& t : *stored)
      item[lx::typeOfTarget(t.target)] = PasteboardData(t.bytes, PasteboardTypeTag{t.type, t.format});
    return PasteboardItems{item};
  }
  // No client can stop another from taking the selection with a current time.
  bool failWrites() { return false; }

 private:
  X11ClipboardBackend backend_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, PasteboardContract, X11PasteboardTraits, BackendName);

}  // namespace
}  // namespace corvane::testing
