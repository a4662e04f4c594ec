#pragma once

// How each toolkit's AT-SPI text interface really counts and behaves, as measured against the
// toolkit itself: one row per toolkit, chosen by the name and version its application gives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "helper/system/accessibility.h"

namespace corvane::helper::atspi {

// What the length argument of `InsertText` counts.
enum class InsertLength { bytes, utf16 };

struct TextAdapter {
  const char* toolkit;  // as the application names it, letter case aside; "" for any other
  int majorVersion;     // 0 for any
  // What offsets, ranges and the character count count.
  TextUnit unit;
  // Returned text carries a U+FEFF after each character outside the BMP, so that it has one
  // character per UTF-16 unit.
  bool astralFillers;
  InsertLength insertLength;
  // The editable text interface writes exactly and the toolkit's own undo takes it back.
  bool directWrite;
  // The selection's offsets went through the UTF-16 to code point conversion twice.
  bool selectionConvertedTwice;
};

// The row for an application's toolkit.
const TextAdapter& adapterFor(std::string_view toolkitName, std::string_view toolkitVersion);

// Length of `utf8` in `unit`.
std::int64_t lengthIn(std::string_view utf8, TextUnit unit);

// Where in `utf8` the text at `offset` (in `unit`) starts; nothing past the end or inside a
// character.
std::optional<std::size_t> byteOffset(std::string_view utf8, std::int64_t offset, TextUnit unit);

// `utf8` without the fillers a toolkit with `astralFillers` put in: each U+FEFF right after a
// character outside the BMP, and a leading one when `afterAstral` (the text read starts just
// after such a character).
std::string withoutFillers(std::string_view utf8, bool afterAstral);

// True when the last character of `utf8` lies outside the BMP.
bool endsWithAstral(std::string_view utf8);

// The code point offset a selection end reported as `reported` stands for, when the toolkit
// converted it twice: the UTF-16 length of the first `reported` code points of `textBefore`
// (the text from the start, at least `reported` code points long); nothing past the text.
std::optional<std::int64_t> undoSecondConversion(std::string_view textBefore,
                                                 std::int64_t reported);

}  // namespace corvane::helper::atspi
