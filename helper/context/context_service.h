#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "helper/context/web_address.h"
#include "helper/protocol/event_sink.h"
#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"

namespace corvane::helper {

// How far a capture got.
namespace contextreason {
inline constexpr const char* ok = "ok";
inline constexpr const char* unavailable = "unavailable";
inline constexpr const char* noFocus = "noFocus";
inline constexpr const char* noCursor = "noCursor";
inline constexpr const char* unreadable = "unreadable";
}  // namespace contextreason

// Answers "getContext": the text just before and just after the selection of the focused
// field, within a budget of UTF-16 units per side whatever unit the element counts in, and on
// request the application's name, the masked window title and the web page's host. Stateless;
// main queue only.
class ContextService {
 public:
  static constexpr std::int64_t maxBudget = 400;             // UTF-16 units per side
  static constexpr std::int64_t maxDocumentLength = 200000;  // UTF-16 units
  static constexpr std::size_t maxTitle = 80;                // characters, ellipsis included
  static constexpr int maxAncestors = 25;
  static constexpr std::size_t maxAppName = 60;  // characters, ellipsis included
  // Every read of the surroundings gives up after this long.
  static constexpr double surroundingsTimeout = 0.1;  // seconds

  ContextService(EventSink& events, Accessibility& accessibility, Workspace& workspace);

  // Sends exactly one "context" event.
  void capture(std::int64_t requestId, std::int64_t maxChars, bool rich);
  ContextSurroundings readSurroundings(bool trusted, const AXElement& focused);

 private:
  struct Around {
    std::string before;
    std::string after;
  };

  AXElement focusedElement();
  // Two range queries sized by the character count; never reads the whole value.
  std::optional<Around> readByRanges(const AXElement& focused, AXTextRange selection,
                                     std::int64_t budget);
  // The same windows cut from the whole value, widened to whole characters.
  std::optional<Around> readFromValue(const AXElement& focused, AXTextRange selection,
                                      std::int64_t budget);
  std::optional<std::string> webHostAbove(const AXElement& element);
  std::optional<std::string> frontmostApp();

  std::optional<std::string> axString(const AXElement& element, std::int64_t location,
                                      std::int64_t length);
  std::optional<std::string> axStringAttribute(const AXElement& element, std::string_view name);
  std::optional<ParsedURL> axURLAttribute(const AXElement& element);

  EventSink& events_;
  Accessibility& accessibility_;
  Workspace& workspace_;
};

}  // namespace corvane::helper
