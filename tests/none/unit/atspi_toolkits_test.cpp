// What the toolkit adapters undo in the text the toolkits hand out, on the texts measured in
// each toolkit. No accessibility bus needed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/atspi/atspi_toolkits.h"

namespace corvane::helper::atspi {
namespace {

// The measuring text, and what a toolkit with fillers hands out for it.
const std::string kText = "A😀B😀C secret😀sel tail D😀E";
const std::string kFilled = "A😀\uFEFFB😀\uFEFFC secret😀\uFEFFsel tail D😀\uFEFFE";

TEST(AtspiToolkits, FillersAfterAstralCharactersGoAndNothingElse) {
  struct Case {
    const char* name;
    std::string read;
    bool afterAstral;
    std::string seen;
  };
  const Case cases[] = {
      {"whole text", kFilled, false, kText},
      {"range (2, 5) starts on a filler", "\uFEFFB😀", true, "B😀"},
      {"range (1, 3) ends on one", "😀\uFEFF", false, "😀"},
      {"a filler alone", "\uFEFF", true, ""},
      {"the user's own U+FEFF stays", "a\uFEFFb", false, "a\uFEFFb"},
      {"a leading one not after an astral character stays", "\uFEFFb", false, "\uFEFFb"},
      {"two in a row: only the first is a filler", "😀\uFEFF\uFEFF", false, "😀\uFEFF"},
      {"combining marks and BMP text untouched", "e\u0301 é ✓", false, "e\u0301 é ✓"},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutFillers(c.read, c.afterAstral), c.seen) << c.name;
}

TEST(AtspiToolkits, TextWithFillersCountsOneCharacterPerUtf16Unit) {
  // Which is why such a toolkit's offsets are UTF-16 units once the fillers are gone.
  EXPECT_EQ(lengthIn(kFilled, TextUnit::codePoint), 29);
  EXPECT_EQ(lengthIn(kText, TextUnit::utf16), 29);
  EXPECT_EQ(lengthIn(kText, TextUnit::codePoint), 25);
  EXPECT_TRUE(endsWithAstral("ab😀"));
  EXPECT_FALSE(endsWithAstral("😀b"));
  EXPECT_FALSE(endsWithAstral(""));
}

TEST(AtspiToolkits, OffsetsFindTheirBytesInEitherUnit) {
  struct Case {
    std::int64_t offset;
    TextUnit unit;
    std::optional<std::size_t> byte;
  };
  const Case cases[] = {
      {0, TextUnit::codePoint, 0},
      {2, TextUnit::codePoint, 5},
      {3, TextUnit::utf16, 5},
      {2, TextUnit::utf16, std::nullopt},  // inside the pair
      {25, TextUnit::codePoint, kText.size()},
      {29, TextUnit::utf16, kText.size()},
      {26, TextUnit::codePoint, std::nullopt},  // past the end
  };
  for (const Case& c : cases)
    EXPECT_EQ(byteOffset(kText, c.offset, c.unit), c.byte)
        << c.offset << (c.unit == TextUnit::utf16 ? " units" : " points");
}

TEST(AtspiToolkits, ASelectionConvertedTwiceIsFoundAgain) {
  // "secret😀sel" is code points 6 to 16; the engine that converts twice reports (4, 13).
  EXPECT_EQ(undoSecondConversion(kText, 4), 6);
  EXPECT_EQ(undoSecondConversion(kText, 13), 16);
  // Before any astral character both conversions agree.
  EXPECT_EQ(undoSecondConversion(kText, 1), 1);
  EXPECT_EQ(undoSecondConversion("ab", 0), 0);
  // Text shorter than the offset cannot say.
  EXPECT_EQ(undoSecondConversion("A😀", 3), std::nullopt);
}

TEST(AtspiToolkits, EachToolkitGetsItsMeasuredRow) {
  struct Case {
    const char* name;
    const char* version;
    TextUnit unit;
    bool fillers;
    bool directWrite;
  };
  // Names and versions as the applications gave them on the bus.
  const Case cases[] = {
      {"gtk", "3.24.38", TextUnit::codePoint, false, true},
      {"GTK", "4.8.3", TextUnit::codePoint, false, false},
      {"Qt", "5.15.8", TextUnit::utf16, false, false},
      {"Gecko", "153.9.0", TextUnit::utf16, true, false},
      {"Chromium", "1.0", TextUnit::codePoint, false, false},
      {"GAIL", "", TextUnit::codePoint, false, false},
      {"", "", TextUnit::codePoint, false, false},
  };
  for (const Case& c : cases) {
    const TextAdapter& row = adapterFor(c.name, c.version);
    EXPECT_EQ(row.unit, c.unit) << c.name << " " << c.version;
    EXPECT_EQ(row.astralFillers, c.fillers) << c.name << " " << c.version;
    EXPECT_EQ(row.directWrite, c.directWrite) << c.name << " " << c.version;
  }
  EXPECT_EQ(adapterFor("Qt", "5.15.8").insertLength, InsertLength::utf16);
  EXPECT_EQ(adapterFor("gtk", "3.24.38").insertLength, InsertLength::bytes);
}

}  // namespace
}  // namespace corvane::helper::atspi
