#include "platform/atspi/atspi_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "helper/system/accessibility.h"

namespace corvane::helper::atspi {
namespace {

struct RoleRow {
  AtspiRole atspi;
  const char* role;
};

// Roles that translate one to one; text and password roles depend on state (below).
constexpr std::array kRoles = {
    RoleRow{ATSPI_ROLE_APPLICATION, "AXApplication"},
    RoleRow{ATSPI_ROLE_FRAME, "AXWindow"},
    RoleRow{ATSPI_ROLE_WINDOW, "AXWindow"},
    RoleRow{ATSPI_ROLE_DIALOG, "AXWindow"},
    RoleRow{ATSPI_ROLE_FILE_CHOOSER, "AXWindow"},
    RoleRow{ATSPI_ROLE_ALERT, "AXWindow"},
    RoleRow{ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
    RoleRow{ATSPI_ROLE_DOCUMENT_FRAME, "AXWebArea"},
    RoleRow{ATSPI_ROLE_COMBO_BOX, "AXComboBox"},
    RoleRow{ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
    RoleRow{ATSPI_ROLE_LIST, "AXList"},
    RoleRow{ATSPI_ROLE_LIST_BOX, "AXList"},
    RoleRow{ATSPI_ROLE_TREE, "AXOutline"},
    RoleRow{ATSPI_ROLE_TREE_TABLE, "AXOutline"},
    RoleRow{ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
    RoleRow{ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox"},
    RoleRow{ATSPI_ROLE_LINK, "AXLink"},
    RoleRow{ATSPI_ROLE_IMAGE, "AXImage"},
    RoleRow{ATSPI_ROLE_ICON, "AXImage"},
    RoleRow{ATSPI_ROLE_LABEL, "AXStaticText"},
    RoleRow{ATSPI_ROLE_STATIC, "AXStaticText"},
    RoleRow{ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
    RoleRow{ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
    RoleRow{ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
    RoleRow{ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
    RoleRow{ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup"},
    RoleRow{ATSPI_ROLE_SEPARATOR, "AXSplitter"},
    RoleRow{ATSPI_ROLE_TABLE_CELL, "AXCell"},
    RoleRow{ATSPI_ROLE_TABLE_ROW, "AXRow"},
    RoleRow{ATSPI_ROLE_LIST_ITEM, "AXRow"},
    RoleRow{ATSPI_ROLE_PANEL, "AXGroup"},
    RoleRow{ATSPI_ROLE_FILLER, "AXGroup"},
    RoleRow{ATSPI_ROLE_SECTION, "AXGroup"},
    RoleRow{ATSPI_ROLE_PARAGRAPH, "AXGroup"},
    RoleRow{ATSPI_ROLE_FORM, "AXGroup"},
    RoleRow{ATSPI_ROLE_SLIDER, "AXSlider"},
    RoleRow{ATSPI_ROLE_MENU, "AXMenu"},
    RoleRow{ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
    RoleRow{ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
    RoleRow{ATSPI_ROLE_PAGE_TAB, "AXRadioButton"},
    RoleRow{ATSPI_ROLE_HEADING, "AXHeading"},
    RoleRow{ATSPI_ROLE_TERMINAL, "AXTextArea"},
    RoleRow{ATSPI_ROLE_TABLE, "AXTable"},
};

}  // namespace

RoleNames translateRole(AtspiRole role, RoleStates states) {
  switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_EDITBAR:
      return {states.multiLine ? "AXTextArea" : "AXTextField", std::nullopt};
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_SPIN_BUTTON:
      return {states.editable ? "AXTextField" : "AXIncrementor", std::nullopt};
    default:
      break;
  }
  for (const RoleRow& row : kRoles)
    if (row.atspi == role) return {row.role, std::nullopt};
  return {"AXUnknown", std::nullopt};
}

bool isDocumentRole(AtspiRole role) {
  return role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME;
}

std::vector<std::string> webMarkers(const std::map<std::string, std::string>& objectAttributes,
                                    bool chromiumToolkit) {
  std::vector<std::string> markers;
  if (!objectAttributes.contains("tag")) return markers;
  if (objectAttributes.contains("id")) markers.emplace_back("AXDOMIdentifier");
  // A page node's class list exists even when empty, as on the first desktop.
  markers.emplace_back("AXDOMClassList");
  if (chromiumToolkit) markers.emplace_back("ChromeAXNodeId");
  return markers;
}

const std::vector<std::string>& documentAddressKeys() {
  static const std::vector<std::string> keys = {"URI", "DocURL"};
  return keys;
}

bool isChromiumToolkit(std::string_view toolkitName) {
  return toolkitName == "Chromium" || toolkitName == "Chrome";
}

void limitCache(AtspiAccessible* object) {
  if (!object) return;
  AtspiApplication* app = ATSPI_OBJECT(object)->app;
  if (app && app->root && app->cache != kCacheMask)
    atspi_accessible_set_cache_mask(app->root, kCacheMask);
}

std::int32_t codeForError(const GError* error) {
  if (!error || !error->message) return axcode::failure;
  const std::string_view message = error->message;
  // libatspi reports D-Bus failures as text: a missing reply is the messaging timeout.
  for (const char* timeout : {"NoReply", "Timeout", "TimedOut", "timeout", "Did not receive"})
    if (message.find(timeout) != std::string_view::npos) return axcode::cannotComplete;
  for (const char* gone : {"UnknownObject", "UnknownMethod", "ServiceUnknown", "defunct"})
    if (message.find(gone) != std::string_view::npos) return axcode::invalidElement;
  return axcode::failure;
}

}  // namespace corvane::helper::atspi
