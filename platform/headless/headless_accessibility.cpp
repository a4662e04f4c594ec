#include "platform/headless/headless_accessibility.h"

namespace corvane::helper::headless {
namespace {

class NoElement final : public AXElementObject {};

}  // namespace

AXElement HeadlessAccessibility::systemWide() {
  return std::make_shared<NoElement>();
}

AXElement HeadlessAccessibility::application(std::int32_t) {
  return std::make_shared<NoElement>();
}

AXResult HeadlessAccessibility::copyAttribute(const AXElement&, std::string_view) {
  return {axcode::apiDisabled, {}};
}

AXResult HeadlessAccessibility::copyParameterizedAttribute(const AXElement&, std::string_view,
                                                           const AXValue&) {
  return {axcode::apiDisabled, {}};
}

}  // namespace corvane::helper::headless
