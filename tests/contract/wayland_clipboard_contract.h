#pragma once

// A Wayland clipboard as other applications see it, as one typed suite: what the paste service
// snapshots, offers and restores comes back to them with the same MIME types and bytes. A
// backend joins it with a traits class that holds it and plays the other applications (and
// WaylandPasteboardTraits makes of it the pasteboard contract's traits):
//
//   static constexpr const char* name;
//   helper::Pasteboard& pasteboard();
//   void copy(const MimeBytes& types);          // another application copies one item
//   std::optional<helper::PasteboardBytes> pasteOf(const std::string& mimeType);
//                                               // another application pastes it now
//   std::vector<std::string> typesOffered();    // the MIME types it sees now

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/wayland/wayland_mime.h"
#include "tests/contract/pasteboard_contract.h"

namespace corvane::testing {

using MimeBytes = std::vector<std::pair<std::string, helper::PasteboardBytes>>;

// Bytes no text type would hold, the same each run.
inline helper::PasteboardBytes randomClipboardBytes(std::size_t size) {
  std::mt19937 random(28);
  helper::PasteboardBytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

template <class Traits>
class WaylandClipboardContract : public ::testing::Test {
 protected:
  static std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  Traits traits;
};

TYPED_TEST_SUITE_P(WaylandClipboardContract);

// What other applications get after the service's snapshot, offer and restore: the same MIME
// types, each with the same bytes, whatever they are.
TYPED_TEST_P(WaylandClipboardContract, OtherApplicationsGetTheCopiedTypesBackByteForByte) {
  auto& traits = this->traits;
  const MimeBytes copied = {
      {"text/plain;charset=utf-8", pbBytes("déjà vu ✓")},
      {"text/html", pbBytes("<b>déjà</b>")},
      {"image/png", randomClipboardBytes(3000)},
      {"application/x-empty", {}},
  };
  traits.copy(copied);
  auto snapshot = readAll(traits.pasteboard());
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->size(), 1u);
  EXPECT_TRUE(offer(traits.pasteboard(), std::make_shared<CountingProvider>("texte")));
  EXPECT_EQ(traits.pasteOf("text/plain;charset=utf-8"), pbBytes("texte"));
  ASSERT_TRUE(writeBack(traits.pasteboard(), *snapshot));

  std::vector<std::string> names;
  for (const auto& [mimeType, bytes] : copied) {
    names.push_back(mimeType);
    EXPECT_EQ(traits.pasteOf(mimeType), bytes) << mimeType;
  }
  EXPECT_EQ(this->sorted(traits.typesOffered()), this->sorted(names));
}

REGISTER_TYPED_TEST_SUITE_P(WaylandClipboardContract,
                            OtherApplicationsGetTheCopiedTypesBackByteForByte);

// The pasteboard contract's traits for a Wayland clipboard: every type is offered under one MIME
// type, its tag, and the unit is always a byte. Only one item is ever copied; no manager that
// honours the concealed marker runs (mutter's keeper ignores it), and setting the selection
// cannot be refused.
template <class Clipboard>
class WaylandPasteboardTraits {
 public:
  static constexpr const char* name = Clipboard::name;
  static constexpr bool singleItem = true;
  static PasteboardItems comparable(const PasteboardItems& items) {
    PasteboardItems result = items;
    for (auto& item : result)
      for (auto& [type, data] : item)
        data.tag = helper::PasteboardTypeTag{helper::wayland::mimeOfType(type), 8};
    return result;
  }
  static helper::PasteboardBytes concealedMarker() {
    return pbBytes(helper::wayland::mime::passwordHintValue);
  }

  helper::Pasteboard& pasteboard() { return clipboard_.pasteboard(); }
  void copy(const PasteboardItems& items) {
    ASSERT_LE(items.size(), 1u);
    MimeBytes types;
    if (!items.empty())
      for (const auto& [type, data] : items.front())
        types.emplace_back(helper::wayland::mimeOfType(type), data.bytes);
    clipboard_.copy(types);
  }
  std::optional<helper::PasteboardData> paste(const std::string& type) {
    const std::string mimeType = helper::wayland::mimeOfType(type);
    auto bytes = clipboard_.pasteOf(mimeType);
    if (!bytes) return std::nullopt;
    return helper::PasteboardData(*bytes, helper::PasteboardTypeTag{mimeType, 8});
  }
  std::vector<std::string> listTypes() {
    std::vector<std::string> types;
    for (const auto& mimeType : clipboard_.typesOffered())
      types.push_back(helper::wayland::typeOfMime(mimeType));
    return types;
  }
  std::optional<PasteboardItems> managerCopies() { return std::nullopt; }
  bool failWrites() { return false; }

 private:
  Clipboard clipboard_;
};

}  // namespace corvane::testing
