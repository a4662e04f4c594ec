#pragma once

// What the paste service relies on from a pasteboard, as one typed suite. A backend joins it
// with a traits class that holds the pasteboard and plays the other applications:
//
//   helper::Pasteboard& pasteboard();
//   void copy(const PasteboardItems&);    // another application copies these items
//   std::optional<helper::PasteboardData> paste(const std::string& type);
//                                         // an application pastes `type` of the first item
//   std::vector<std::string> listTypes(); // one asks the first item's types, reads no data
//   std::optional<PasteboardItems> managerCopies();
//                                         // a clipboard manager that honours the concealed
//                                         // marker stores the clipboard; nothing if none runs
//   bool failWrites();                    // writes stop taking effect; false if it cannot be
//
// and, where the system differs from the macOS-shaped pasteboard:
//
//   static constexpr bool singleItem;     // the clipboard holds one item (X11)
//   static PasteboardItems comparable(const PasteboardItems&);
//                                         // items as read back: untagged data gets the tag
//                                         // the system serves it under
//   static helper::PasteboardBytes concealedMarker();
//                                         // what a reader gets for the concealed marker
//
// Where no other application can run, `copy` fills the clipboard through the port and the
// reads go through the port: this process is then the only application there is.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/paste/pasteboard.h"

namespace corvane::helper {
// Failures name the bytes and the tag, not the object's memory.
inline void PrintTo(const PasteboardData& data, std::ostream* out) {
  *out << ::testing::PrintToString(data.bytes);
  if (data.tag)
    *out << " as " << data.tag->type << "/" << data.tag->format
         << (data.tag->source.empty() ? "" : " from " + data.tag->source);
}
}  // namespace corvane::helper

namespace corvane::testing {

using PasteboardItems = std::vector<helper::PasteboardItemData>;

// Serves a text for promised types and counts each kind of read.
class CountingProvider final : public helper::PasteboardDataProvider {
 public:
  explicit CountingProvider(std::string text) : text_(std::move(text)) {}
  void provideData(helper::PromisedItem& item, const std::string& type,
                   helper::PasteboardRead read) override {
    ++(read == helper::PasteboardRead::paste ? pastes : otherReads);
    item.setString(text_, type);
  }
  int pastes = 0;
  int otherReads = 0;

 private:
  std::string text_;
};

inline helper::PasteboardBytes pbBytes(const std::string& text) {
  return helper::PasteboardBytes(text.begin(), text.end());
}

// Every item with every type's data, read through the port as the service's capture does.
inline std::optional<PasteboardItems> readAll(helper::Pasteboard& pasteboard) {
  auto items = pasteboard.items();
  if (!items) return std::nullopt;
  PasteboardItems result;
  for (const auto& item : *items) {
    helper::PasteboardItemData entry;
    for (const auto& type : item->types())
      if (auto data = item->data(type)) entry[type] = std::move(*data);
    result.push_back(std::move(entry));
  }
  return result;
}

// The paste service's offer: plain text promised to `provider`, with the concealed marker.
inline bool offer(helper::Pasteboard& pasteboard,
                  const std::shared_ptr<helper::PasteboardDataProvider>& provider) {
  helper::NewPasteboardItem item;
  item.provider = provider;
  item.promisedTypes = {helper::pbtype::plainText};
  item.data[helper::pbtype::concealed] = helper::PasteboardBytes{};
  std::vector<helper::NewPasteboardItem> items;
  items.push_back(std::move(item));
  return pasteboard.clearContents() && pasteboard.writeItems(std::move(items));
}

// The service's restore of a snapshot.
inline bool writeBack(helper::Pasteboard& pasteboard, const PasteboardItems& items) {
  if (!pasteboard.clearContents()) return false;
  if (items.empty()) return true;
  std::vector<helper::NewPasteboardItem> written;
  for (const auto& entry : items) written.push_back({entry, nullptr, {}, std::nullopt});
  return pasteboard.writeItems(std::move(written));
}

template <class T>
PasteboardItems comparable(const PasteboardItems& items) {
  if constexpr (requires { T::comparable(items); }) {
    return T::comparable(items);
  } else {
    return items;
  }
}

template <class T>
std::optional<PasteboardItems> comparable(const std::optional<PasteboardItems>& items) {
  if (!items) return std::nullopt;
  return comparable<T>(*items);
}

template <class T>
helper::PasteboardBytes concealedMarker() {
  if constexpr (requires { T::concealedMarker(); }) {
    return T::concealedMarker();
  } else {
    return {};
  }
}

template <class T>
constexpr bool holdsOneItem() {
  if constexpr (requires { T::singleItem; }) {
    return T::singleItem;
  } else {
    return false;
  }
}

template <class Traits>
class PasteboardContract : public ::testing::Test {};

TYPED_TEST_SUITE_P(PasteboardContract);

// Reads and writes as the service and the other applications make them, and whether each
// changes the contents.
TYPED_TEST_P(PasteboardContract, EveryChangeByAnyoneGrowsTheChangeCount) {
  using T = TypeParam;
  struct Case {
    const char* name;
    std::function<bool(T&)> act;  // false: a write that did not take effect
    bool changes;
  };
  const std::vector<Case> cases = {
      {"clear", [](T& t) { return t.pasteboard().clearContents(); }, true},
      {"write an item",
       [](T& t) {
         std::vector<helper::NewPasteboardItem> items(1);
         items[0].data[helper::pbtype::plainText] = pbBytes("un");
         return t.pasteboard().writeItems(std::move(items));
       },
       true},
      {"set a string",
       [](T& t) { return t.pasteboard().setString("deux", helper::pbtype::plainText); }, true},
      {"another application copies",
       [](T& t) {
         t.copy({{{helper::pbtype::plainText, pbBytes("trois")}}});
         return true;
       },
       true},
      {"the offer, a clear and a write",
       [](T& t) { return offer(t.pasteboard(), std::make_shared<CountingProvider>("quatre")); },
       true},
      {"a type listing",
       [](T& t) {
         t.listTypes();
         return true;
       },
       false},
      {"a paste",
       [](T& t) {
         t.paste(helper::pbtype::plainText);
         return true;
       },
       false},
  };
  T traits;
  for (const Case& c : cases) {
    const auto before = traits.pasteboard().changeCount();
    EXPECT_TRUE(c.act(traits)) << c.name;
    const auto after = traits.pasteboard().changeCount();
    if (c.changes) {
      EXPECT_GT(after, before) << c.name;
    } else {
      EXPECT_EQ(after, before) << c.name;
    }
  }
}

TYPED_TEST_P(PasteboardContract, AWriteThatDidNotTakeEffectChangesNothing) {
  using T = TypeParam;
  const PasteboardItems user = {{{helper::pbtype::plainText, pbBytes("avant")}}};
  struct Case {
    const char* name;
    std::function<bool(helper::Pasteboard&)> write;
  };
  const std::vector<Case> cases = {
      {"clear", [](helper::Pasteboard& p) { return p.clearContents(); }},
      {"write an item",
       [](helper::Pasteboard& p) {
         std::vector<helper::NewPasteboardItem> items(1);
         items[0].data[helper::pbtype::plainText] = pbBytes("un");
         return p.writeItems(std::move(items));
       }},
      {"set a string",
       [](helper::Pasteboard& p) { return p.setString("deux", helper::pbtype::plainText); }},
      {"the offer",
       [](helper::Pasteboard& p) { return offer(p, std::make_shared<CountingProvider>("t")); }},
  };
  for (const Case& c : cases) {
    T traits;
    traits.copy(user);
    if (!traits.failWrites()) GTEST_SKIP() << "writes cannot be made to fail here";
    const auto before = traits.pasteboard().changeCount();
    EXPECT_FALSE(c.write(traits.pasteboard())) << c.name;
    EXPECT_EQ(traits.pasteboard().changeCount(), before) << c.name;
    EXPECT_EQ(comparable<T>(readAll(traits.pasteboard())), comparable<T>(user)) << c.name;
  }
}

// What another application copied comes back byte for byte, with each type's tag, after the
// service's offer took its place.
TYPED_TEST_P(PasteboardContract, CaptureThenRestoreGivesBackTheSameItems) {
  using helper::PasteboardTypeTag;
  struct Case {
    const char* name;
    PasteboardItems items;
  };
  const std::vector<Case> cases = {
      {"one item with several tagged types",
       {{{"text/html", {pbBytes("<b>avant</b>"), PasteboardTypeTag{"text/html", 8}}},
         {helper::pbtype::plainText, {pbBytes("avant"), PasteboardTypeTag{"UTF8_STRING", 8}}},
         {"com.example.pair",
          {helper::PasteboardBytes{1, 0, 0, 0, 2, 0, 0, 0}, PasteboardTypeTag{"INTEGER", 32}}}}}},
      {"several items, binary and empty data",
       {{{helper::pbtype::plainText, pbBytes("un")}},
        {{"public.png", pbBytes(std::string("\x89PNG\r\n\x1a\n\0", 9))},
         {"com.example.empty", helper::PasteboardBytes{}}},
        {{"public.url", pbBytes("https://example.org/")}}}},
      {"an empty clipboard", {}},
  };
  using T = TypeParam;
  for (const Case& c : cases) {
    if (holdsOneItem<T>() && c.items.size() > 1) continue;  // no other application can copy it
    T traits;
    traits.copy(c.items);
    auto snapshot = readAll(traits.pasteboard());
    ASSERT_TRUE(snapshot) << c.name;
    EXPECT_EQ(comparable<T>(*snapshot), comparable<T>(c.items)) << c.name;
    EXPECT_TRUE(offer(traits.pasteboard(), std::make_shared<CountingProvider>("texte"))) << c.name;
    EXPECT_TRUE(writeBack(traits.pasteboard(), *snapshot)) << c.name;
    EXPECT_EQ(comparable<T>(readAll(traits.pasteboard())), comparable<T>(c.items)) << c.name;
  }
}

// The offer is fetched as a paste only when an application pastes it; listing its types,
// reading the concealed marker or a clipboard manager that honours the marker claim nothing.
TYPED_TEST_P(PasteboardContract, TheOfferIsFetchedOnlyByAPaste) {
  using T = TypeParam;
  const auto has = [](const std::vector<std::string>& types, const char* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  struct Case {
    const char* name;
    std::function<void(T&)> read;
    int pastes;  // reads the provider was told are pastes, so far
  };
  const std::vector<Case> cases = {
      {"a type listing",
       [&](T& t) {
         auto types = t.listTypes();
         EXPECT_TRUE(has(types, helper::pbtype::plainText));
         EXPECT_TRUE(has(types, helper::pbtype::concealed));
       },
       0},
      {"a read of the concealed marker",
       [](T& t) {
         auto marker = t.paste(helper::pbtype::concealed);
         ASSERT_TRUE(marker);
         EXPECT_EQ(marker->bytes, concealedMarker<T>());
       },
       0},
      {"a clipboard manager",
       [](T& t) {
         if (auto stored = t.managerCopies()) {
           EXPECT_TRUE(stored->empty()) << "it honours the marker";
         }
       },
       0},
      {"a paste",
       [](T& t) {
         auto text = t.paste(helper::pbtype::plainText);
         ASSERT_TRUE(text);
         EXPECT_EQ(text->bytes, pbBytes("texte"));
       },
       1},
  };
  T traits;
  auto provider = std::make_shared<CountingProvider>("texte");
  ASSERT_TRUE(offer(traits.pasteboard(), provider));
  for (const Case& c : cases) {
    c.read(traits);
    EXPECT_EQ(provider->pastes, c.pastes) << c.name;
  }
}

// The platform may hand the clipboard over whoever owns it, and what is there stays readable.
TYPED_TEST_P(PasteboardContract, HandOffIsSafeWithOrWithoutOwnership) {
  using T = TypeParam;
  const PasteboardItems copied = {{{helper::pbtype::plainText, pbBytes("autre")}}};
  const PasteboardItems served = {{{helper::pbtype::concealed, helper::PasteboardBytes{}},
                                   {helper::pbtype::plainText, pbBytes("texte")}}};
  struct Case {
    const char* name;
    std::function<bool(T&)> setUp;
    PasteboardItems after;
  };
  const std::vector<Case> cases = {
      {"nothing written", [](T&) { return true; }, {}},
      {"an empty clipboard of its own", [](T& t) { return t.pasteboard().clearContents(); }, {}},
      {"its own offer",
       [](T& t) { return offer(t.pasteboard(), std::make_shared<CountingProvider>("texte")); },
       served},
      {"another application's copy",
       [&](T& t) {
         t.copy(copied);
         return true;
       },
       copied},
  };
  for (const Case& c : cases) {
    T traits;
    ASSERT_TRUE(c.setUp(traits)) << c.name;
    traits.pasteboard().handOffToClipboardManager();
    traits.pasteboard().handOffToClipboardManager();
    EXPECT_EQ(comparable<T>(readAll(traits.pasteboard())), comparable<T>(c.after)) << c.name;
  }
}

REGISTER_TYPED_TEST_SUITE_P(PasteboardContract, EveryChangeByAnyoneGrowsTheChangeCount,
                            AWriteThatDidNotTakeEffectChangesNothing,
                            CaptureThenRestoreGivesBackTheSameItems, TheOfferIsFetchedOnlyByAPaste,
                            HandOffIsSafeWithOrWithoutOwnership);

}  // namespace corvane::testing
