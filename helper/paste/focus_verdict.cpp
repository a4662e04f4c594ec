// What has the keyboard focus: a secure field, a text field, something else, or unknown.
#include "helper/paste/focus_verdict.h"

#include "helper/paste/paste_service.h"
#include "helper/system/secure_field.h"

namespace corvane::helper {

bool PasteService::focusedIsSecureField() {
  AXElement systemWide = accessibility_.systemWide();
  accessibility_.setMessagingTimeout(systemWide, focusQueryTimeout);
  auto focused = accessibility_.copyAttribute(systemWide, axattr::focusedUIElement).as<AXElement>();
  if (!focused || !*focused) return false;
  accessibility_.setMessagingTimeout(*focused, focusQueryTimeout);
  return isSecureTextField(accessibility_, *focused);
}

PasteService::FocusVerdict PasteService::focusVerdict() {
  AXElement systemWide = accessibility_.systemWide();
  accessibility_.setMessagingTimeout(systemWide, focusQueryTimeout);
  AXResult read = accessibility_.copyAttribute(systemWide, axattr::focusedUIElement);
  if (read.code == axcode::noValue) {
    return frontmostIsLazyAccessibility() ? FocusVerdict::unknown()
                                          : FocusVerdict::blank(focustable::noFocusedElement);
  }
  auto focused = read.as<AXElement>();
  if (!focused || !*focused) return FocusVerdict::unknown();
  const AXElement& element = *focused;
  accessibility_.setMessagingTimeout(element, focusQueryTimeout);

  std::vector<std::string> names =
      accessibility_.attributeNames(element).value_or(std::vector<std::string>{});
  auto hasName = [&](std::string_view wanted) {
    for (const auto& name : names)
      if (name == wanted) return true;
    return false;
  };
  if (hasName(focustable::editableAncestor)) return FocusVerdict::editable();

  auto role = accessibility_.copyAttribute(element, axattr::role).as<std::string>();
  if (!role) return FocusVerdict::unknown();
  if (focustable::contains(focustable::editableRoles, *role)) return FocusVerdict::editable();
  if (focustable::contains(focustable::blankRoles, *role)) return FocusVerdict::blank(*role);
  if (*role != focustable::groupRole) return FocusVerdict::unknown();
  for (auto marker : focustable::webMarkerAttributes)
    if (hasName(marker)) return FocusVerdict::blank(focustable::webGroup);
  return FocusVerdict::unknown();
}

bool PasteService::frontmostIsLazyAccessibility() {
  auto front = workspace_.frontmostApplication();
  return front && workspace_.catalogue().buildsAccessibilityLazily(*front);
}

}  // namespace corvane::helper
