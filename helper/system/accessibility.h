#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::helper {

// Result codes of accessibility calls, numbered as macOS's accessibility API numbers them; other
// backends translate their errors to these. Callers only ever distinguish success, `noValue`
// and `apiDisabled`; every other non-zero code means "no value".
namespace axcode {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t failure = -25200;
inline constexpr std::int32_t illegalArgument = -25201;
inline constexpr std::int32_t invalidElement = -25202;
inline constexpr std::int32_t cannotComplete = -25204;  // the messaging timeout ran out
inline constexpr std::int32_t attributeUnsupported = -25205;
inline constexpr std::int32_t notImplemented = -25208;
inline constexpr std::int32_t apiDisabled = -25211;  // accessibility disabled for this process
inline constexpr std::int32_t noValue = -25212;      // e.g. no focused element to report
}  // namespace axcode

// An element of some application's user interface. Opaque: each backend (and the fake)
// derives its own type. A call that yields an element may hand out a new object for the same
// element each time: compare elements through `Accessibility::sameElement`, never by address.
class AXElementObject {
 public:
  virtual ~AXElementObject() = default;
};
using AXElement = std::shared_ptr<const AXElementObject>;

// What the offsets, lengths and character count of an element's text count. The product's
// budgets are UTF-16 code units (the unit of the first desktop's text interface); AT-SPI counts
// code points, though some toolkits count UTF-16 units under it.
enum class TextUnit { utf16, codePoint };

// A range of an element's text, in the unit `Accessibility::textUnit` states for it.
struct AXTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AXTextRange&) const = default;
};

struct AXURL {
  std::string absoluteString;
  bool operator==(const AXURL&) const = default;
};

// The kinds of value an attribute read can give: nothing, an element, a string, a boolean,
// a number, a URL or a text range.
using AXValue =
    std::variant<std::monostate, AXElement, std::string, bool, double, AXURL, AXTextRange>;

struct AXResult {
  std::int32_t code = axcode::failure;
  AXValue value;

  bool ok() const { return code == axcode::success; }
  // The value when the read succeeded and gave a `T`; otherwise nothing.
  template <class T>
  std::optional<T> as() const {
    if (!ok()) return std::nullopt;
    if (const T* v = std::get_if<T>(&value)) return *v;
    return std::nullopt;
  }
};

// Attribute names used across the services, as macOS names them; other backends translate
// them (and role names) in one table of their own.
namespace axattr {
inline constexpr const char* focusedUIElement = "AXFocusedUIElement";
inline constexpr const char* focusedWindow = "AXFocusedWindow";
inline constexpr const char* role = "AXRole";
inline constexpr const char* subrole = "AXSubrole";
inline constexpr const char* value = "AXValue";
inline constexpr const char* selectedText = "AXSelectedText";
inline constexpr const char* selectedTextRange = "AXSelectedTextRange";
inline constexpr const char* numberOfCharacters = "AXNumberOfCharacters";
inline constexpr const char* stringForRange = "AXStringForRange";
inline constexpr const char* title = "AXTitle";
inline constexpr const char* parent = "AXParent";
inline constexpr const char* url = "AXURL";
inline constexpr const char* document = "AXDocument";
inline constexpr const char* fullScreen = "AXFullScreen";
}  // namespace axattr

// Reads and changes other applications' user interface. All calls happen on the main
// queue. A call on an element runs under that element's messaging timeout; an element with
// none of its own uses the one last set on the system-wide element, or the platform default.
// Threading: called on the main queue only; it has no callbacks (every call answers at once).
class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // True when this process may use accessibility. What that takes is the platform's: on
  // macOS, the user's accessibility permission for this process; on Linux, an accessibility
  // bus that answers, with accessibility enabled on it. Watching the keyboard is a separate
  // question, answered by `EventTap::mayWatchKeyboard`.
  virtual bool isProcessTrusted() = 0;
  // Asks for trust when the process is not trusted: on macOS, the system's permission prompt;
  // on Linux, accessibility enabled for the session. A later `isProcessTrusted` tells whether
  // it worked.
  virtual void promptForTrust() = 0;

  // The element whose "AXFocusedUIElement" is the focused element of any application.
  virtual AXElement systemWide() = 0;
  virtual AXElement application(std::int32_t pid) = 0;

  virtual AXResult copyAttribute(const AXElement& element, std::string_view attribute) = 0;
  virtual AXResult copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                              const AXValue& parameter) = 0;
  // Names of the attributes the element supports; nothing when the call fails.
  virtual std::optional<std::vector<std::string>> attributeNames(const AXElement& element) = 0;
  virtual bool isAttributeSettable(const AXElement& element, std::string_view attribute) = 0;
  // The code of the call; 0 when the application accepted the value.
  virtual std::int32_t setAttribute(const AXElement& element, std::string_view attribute,
                                    const AXValue& value) = 0;
  // Later calls through this very handle give up after `seconds` (0 restores the default);
  // set on the system-wide element, it is the default of every handle without its own.
  virtual void setMessagingTimeout(const AXElement& element, double seconds) = 0;
  virtual bool sameElement(const AXElement& a, const AXElement& b) = 0;
  // The unit of the element's "AXSelectedTextRange", "AXNumberOfCharacters" and
  // "AXStringForRange"; a backend whose toolkits disagree answers per element.
  virtual TextUnit textUnit(const AXElement& /*element*/) { return TextUnit::utf16; }
};

}  // namespace corvane::helper
