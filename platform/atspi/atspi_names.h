#pragma once

// The one table between AT-SPI's vocabulary and the accessibility port's: roles and states to
// the port's roles and subroles, object attributes to attribute names, errors to result codes.

#include <atspi/atspi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::helper::atspi {

struct RoleNames {
  std::string role;
  std::optional<std::string> subrole;
};

// What of an element's state the role translation looks at.
struct RoleStates {
  bool multiLine = false;
  bool editable = false;
};

RoleNames translateRole(AtspiRole role, RoleStates states);

// Roles whose element is a document: a web page, a document frame.
bool isDocumentRole(AtspiRole role);

// Attribute names an element offers beyond its role, title and parent.
namespace atspiattr {
inline constexpr const char* editableAncestor = "AXEditableAncestor";
inline constexpr const char* enhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr const char* manualAccessibility = "AXManualAccessibility";
}  // namespace atspiattr

// The web-content markers of an element, from the object attributes browser engines put on
// every node of a page ("tag", with "id" and "class" when the node has them). A browser's
// own interface also carries "id" and "class" but never "tag", so "tag" decides.
std::vector<std::string> webMarkers(const std::map<std::string, std::string>& objectAttributes,
                                    bool chromiumToolkit);

// The keys under which browser documents give their address, in the order tried.
const std::vector<std::string>& documentAddressKeys();

// Browser engines of the Chromium family build their page trees once a client asks for
// object attributes; no other toolkit has a switch of its own.
bool isChromiumToolkit(std::string_view toolkitName);

// What libatspi may keep between calls: states, because the events that keep them current are
// handled inside other calls, and a handler that had to fetch a state set there would call the
// application from within a call and never return (the backend reads states itself); and the
// interfaces an object offers, which never change. Everything else is asked each time.
inline constexpr AtspiCache kCacheMask =
    static_cast<AtspiCache>(ATSPI_CACHE_STATES | ATSPI_CACHE_INTERFACES);
// Applies `kCacheMask` to the application of `object` (libatspi keeps one mask per application).
void limitCache(AtspiAccessible* object);

// The result code of a failed call.
std::int32_t codeForError(const GError* error);

}  // namespace corvane::helper::atspi
