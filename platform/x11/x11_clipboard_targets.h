#pragma once

#include <string>
#include <vector>

namespace corvane::helper::x11 {

// How the pasteboard's type names meet X11 selection targets: the one table of names.
namespace xtarget {
inline constexpr const char* clipboard = "CLIPBOARD";
inline constexpr const char* clipboardManager = "CLIPBOARD_MANAGER";
inline constexpr const char* targets = "TARGETS";
inline constexpr const char* timestamp = "TIMESTAMP";
inline constexpr const char* multiple = "MULTIPLE";
inline constexpr const char* saveTargets = "SAVE_TARGETS";
inline constexpr const char* incr = "INCR";
inline constexpr const char* atom = "ATOM";
inline constexpr const char* integer = "INTEGER";
inline constexpr const char* utf8String = "UTF8_STRING";
inline constexpr const char* textPlainUtf8 = "text/plain;charset=utf-8";
inline constexpr const char* string = "STRING";
inline constexpr const char* text = "TEXT";
// Asks clipboard history tools to leave the content alone, with `passwordHintValue`.
inline constexpr const char* passwordHint = "x-kde-passwordManagerHint";
inline constexpr const char* passwordHintValue = "secret";
}  // namespace xtarget

// The target that carries a pasteboard type: the text and concealed types have their X11
// names, every other type is its own target name.
std::string targetOfType(const std::string& type);
// The inverse of `targetOfType`.
std::string typeOfTarget(const std::string& target);
// Targets that describe the selection or act on it instead of holding its data (TARGETS,
// TIMESTAMP, MULTIPLE, DELETE, SAVE_TARGETS, INSERT_*, INCR): never captured.
bool isDataTarget(const std::string& target);
// The targets a promised plain text is served under, preferred first.
const std::vector<std::string>& textTargets();

}  // namespace corvane::helper::x11
