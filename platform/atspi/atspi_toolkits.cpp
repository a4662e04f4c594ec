#include "platform/atspi/atspi_toolkits.h"

#include <glib.h>

#include <array>
#include <charconv>

namespace corvane::helper::atspi {
namespace {

constexpr gunichar kFiller = 0xFEFF;

// Measured with each toolkit's own widgets; docs/platforms/atspi.md ("Text per toolkit") has
// the figures and versions.
constexpr std::array<TextAdapter, 6> kAdapters{{
    // toolkit, major, unit, fillers, InsertText length, direct write, selection twice
    {"gtk", 3, TextUnit::codePoint, false, InsertLength::bytes, true, false},
    // Undo after a direct write not established.
    {"gtk", 4, TextUnit::codePoint, false, InsertLength::bytes, false, false},
    // A direct write clears the field's undo history.
    {"qt", 0, TextUnit::utf16, false, InsertLength::utf16, false, false},
    // InsertText is answered but changes nothing.
    {"gecko", 0, TextUnit::utf16, true, InsertLength::utf16, false, false},
    // No editable text interface at all.
    {"chromium", 0, TextUnit::codePoint, false, InsertLength::bytes, false, true},
    // Anything else: AT-SPI's own unit; whether its undo survives a write is unknown.
    {"", 0, TextUnit::codePoint, false, InsertLength::bytes, false, false},
}};

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int majorOf(std::string_view version) {
  int major = 0;
  std::from_chars(version.data(), version.data() + version.size(), major);
  return major;
}

bool isAstral(gunichar c) {
  return c > 0xFFFF;
}

}  // namespace

const TextAdapter& adapterFor(std::string_view toolkitName, std::string_view toolkitVersion) {
  const int major = majorOf(toolkitVersion);
  for (const TextAdapter& row : kAdapters) {
    if (!sameName(row.toolkit, toolkitName)) continue;
    if (row.majorVersion == 0 || row.majorVersion == major) return row;
  }
  return kAdapters.back();
}

std::int64_t lengthIn(std::string_view utf8, TextUnit unit) {
  std::int64_t length = 0;
  const char* end = utf8.data() + utf8.size();
  for (const char* p = utf8.data(); p < end; p = g_utf8_next_char(p))
    length += unit == TextUnit::utf16 && isAstral(g_utf8_get_char(p)) ? 2 : 1;
  return length;
}

std::string withoutFillers(std::string_view utf8, bool afterAstral) {
  std::string result;
  result.reserve(utf8.size());
  bool previousAstral = afterAstral;
  const char* end = utf8.data() + utf8.size();
  for (const char* p = utf8.data(); p < end;) {
    const char* next = g_utf8_next_char(p);
    const gunichar c = g_utf8_get_char(p);
    if (!(c == kFiller && previousAstral)) result.append(p, next);
    previousAstral = isAstral(c);
    p = next;
  }
  return result;
}

std::optional<std::size_t> byteOffset(std::string_view utf8, std::int64_t offset, TextUnit unit) {
  std::int64_t at = 0;
  const char* end = utf8.data() + utf8.size();
  const char* p = utf8.data();
  for (; p < end && at < offset; p = g_utf8_next_char(p))
    at += unit == TextUnit::utf16 && isAstral(g_utf8_get_char(p)) ? 2 : 1;
  if (at != offset) return std::nullopt;
  return static_cast<std::size_t>(p - utf8.data());
}

bool endsWithAstral(std::string_view utf8) {
  if (utf8.empty()) return false;
  const char* last = g_utf8_find_prev_char(utf8.data(), utf8.data() + utf8.size());
  return last && isAstral(g_utf8_get_char(last));
}

std::optional<std::int64_t> undoSecondConversion(std::string_view textBefore,
                                                 std::int64_t reported) {
  std::int64_t points = 0;
  std::int64_t units = 0;
  const char* end = textBefore.data() + textBefore.size();
  for (const char* p = textBefore.data(); p < end && points < reported; p = g_utf8_next_char(p)) {
    ++points;
    units += isAstral(g_utf8_get_char(p)) ? 2 : 1;
  }
  if (points < reported) return std::nullopt;
  return units;
}

}  // namespace corvane::helper::atspi
