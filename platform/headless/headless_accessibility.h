#pragma once

#include "helper/system/accessibility.h"

namespace corvane::helper::headless {

// A machine without a desktop: no accessibility service, so the process is never trusted
// and every call fails as it does for a process with accessibility disabled.
class HeadlessAccessibility final : public Accessibility {
 public:
  bool isProcessTrusted() override { return false; }
  void promptForTrust() override {}
  AXElement systemWide() override;
  AXElement application(std::int32_t pid) override;
  AXResult copyAttribute(const AXElement&, std::string_view) override;
  AXResult copyParameterizedAttribute(const AXElement&, std::string_view, const AXValue&) override;
  std::optional<std::vector<std::string>> attributeNames(const AXElement&) override {
    return std::nullopt;
  }
  bool isAttributeSettable(const AXElement&, std::string_view) override { return false; }
  std::int32_t setAttribute(const AXElement&, std::string_view, const AXValue&) override {
    return axcode::apiDisabled;
  }
  void setMessagingTimeout(const AXElement&, double) override {}
  bool sameElement(const AXElement& a, const AXElement& b) override { return a == b; }
};

}  // namespace corvane::helper::headless
