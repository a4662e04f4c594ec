#pragma once

#include <string>

#include "helper/system/accessibility.h"

namespace corvane::helper {

// The subrole of a password field (a backend maps its toolkits' password roles to it).
inline constexpr const char* secureTextFieldSubrole = "AXSecureTextField";

// A password field: nothing of its text may be read or sent, and nothing pasted into it.
inline bool isSecureTextField(Accessibility& accessibility, const AXElement& element) {
  if (!element) return false;
  auto subrole = accessibility.copyAttribute(element, axattr::subrole).as<std::string>();
  return subrole == secureTextFieldSubrole;
}

}  // namespace corvane::helper
