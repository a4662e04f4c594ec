#pragma once

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::helper {

// What has the keyboard focus just before a paste.
class FocusVerdict {
 public:
  enum class Kind { blank, editable, unknown };

  // Known not to be a text field; `what` names what has the focus instead.
  static FocusVerdict blank(std::string what) { return {Kind::blank, std::move(what)}; }
  static FocusVerdict editable() { return {Kind::editable, {}}; }
  static FocusVerdict unknown() { return {Kind::unknown, {}}; }

  Kind kind() const { return kind_; }
  bool isBlank() const { return kind_ == Kind::blank; }
  // The payload of `blank`; empty otherwise.
  const std::string& what() const { return what_; }

  bool operator==(const FocusVerdict&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const FocusVerdict& verdict) {
    switch (verdict.kind_) {
      case Kind::blank:
        return out << "blank(" << verdict.what_ << ")";
      case Kind::editable:
        return out << "editable";
      case Kind::unknown:
        return out << "unknown";
    }
    return out;
  }

 private:
  FocusVerdict(Kind kind, std::string what) : kind_(kind), what_(std::move(what)) {}
  Kind kind_;
  std::string what_;
};

namespace focustable {

// Payloads of a blank verdict that are not roles.
inline constexpr const char* noFocusedElement = "aucun élément focalisé";
inline constexpr const char* webGroup = "AXGroup web";

inline constexpr const char* groupRole = "AXGroup";
// An attribute only elements inside an editable text area expose.
inline constexpr const char* editableAncestor = "AXEditableAncestor";

inline constexpr std::array<std::string_view, 4> editableRoles = {"AXTextField", "AXTextArea",
                                                                  "AXComboBox", "AXSearchField"};

inline constexpr std::array<std::string_view, 21> blankRoles = {
    "AXWebArea",  "AXWindow",      "AXApplication", "AXScrollArea",  "AXList",       "AXOutline",
    "AXBrowser",  "AXButton",      "AXLink",        "AXImage",       "AXStaticText", "AXToolbar",
    "AXTabGroup", "AXRadioButton", "AXCheckBox",    "AXPopUpButton", "AXMenuButton", "AXSplitGroup",
    "AXSplitter", "AXCell",        "AXRow"};

// Attribute names only elements of web content rendered by a browser engine expose.
inline constexpr std::array<std::string_view, 3> webMarkerAttributes = {
    "AXDOMIdentifier", "AXDOMClassList", "ChromeAXNodeId"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

}  // namespace focustable
}  // namespace corvane::helper
