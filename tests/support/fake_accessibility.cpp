#include "tests/support/fake_accessibility.h"

namespace corvane::testing {

namespace axcode = helper::axcode;

std::shared_ptr<FakeElement> FakeAccessibility::makeElement(std::string label) {
  auto element = std::make_shared<FakeElement>();
  element->label = std::move(label);
  return element;
}

std::shared_ptr<FakeElement> FakeAccessibility::app(std::int32_t pid) {
  auto& element = applications[pid];
  if (!element) {
    element = makeElement("application " + std::to_string(pid));
    // No such application answers: every read of an unknown process fails.
    element->missingCode = axcode::invalidElement;
  }
  return element;
}

void FakeAccessibility::focus(const std::shared_ptr<FakeElement>& element) {
  if (element)
    systemWideElement->set(helper::axattr::focusedUIElement, AXElement(element));
  else
    systemWideElement->fail(helper::axattr::focusedUIElement, axcode::noValue);
}

double FakeAccessibility::effectiveTimeout(const FakeElement& element) const {
  if (element.messagingTimeout) return *element.messagingTimeout;
  if (systemWideElement->messagingTimeout) return *systemWideElement->messagingTimeout;
  return platformDefaultTimeout;
}

void FakeAccessibility::promptForTrust() {
  ++trustPrompts;
  if (trustAfterPrompt) trusted = *trustAfterPrompt;
}

FakeElement* FakeAccessibility::reach(const AXElement& element, std::int32_t& code) {
  auto* fake = const_cast<FakeElement*>(dynamic_cast<const FakeElement*>(element.get()));
  if (!fake) {
    code = axcode::illegalArgument;
    return nullptr;
  }
  if (!trusted) {
    code = axcode::apiDisabled;
    return nullptr;
  }
  if (fake->responseDelay > effectiveTimeout(*fake)) {
    code = axcode::cannotComplete;
    return nullptr;
  }
  code = axcode::success;
  return fake;
}

AXResult FakeAccessibility::copyAttribute(const AXElement& element, std::string_view attribute) {
  std::int32_t code;
  FakeElement* fake = reach(element, code);
  if (!fake) return {code, {}};
  ++fake->reads;
  ++fake->readsOf[std::string(attribute)];
  auto it = fake->attributes.find(std::string(attribute));
  if (it == fake->attributes.end()) return {fake->missingCode, {}};
  return it->second;
}

AXResult FakeAccessibility::copyParameterizedAttribute(const AXElement& element,
                                                       std::string_view attribute,
                                                       const AXValue& parameter) {
  std::int32_t code;
  FakeElement* fake = reach(element, code);
  if (!fake) return {code, {}};
  ++fake->reads;
  ++fake->readsOf[std::string(attribute)];
  auto it = fake->parameterized.find(std::string(attribute));
  if (it == fake->parameterized.end()) return {fake->missingCode, {}};
  return it->second(parameter);
}

std::optional<std::vector<std::string>> FakeAccessibility::attributeNames(
    const AXElement& element) {
  std::int32_t code;
  FakeElement* fake = reach(element, code);
  if (!fake || fake->namesFail) return std::nullopt;
  if (fake->names) return fake->names;
  std::vector<std::string> names;
  for (const auto& [name, result] : fake->attributes) names.push_back(name);
  return names;
}

bool FakeAccessibility::isAttributeSettable(const AXElement& element, std::string_view attribute) {
  std::int32_t code;
  FakeElement* fake = reach(element, code);
  return fake && fake->settable.count(std::string(attribute)) > 0;
}

std::int32_t FakeAccessibility::setAttribute(const AXElement& element, std::string_view attribute,
                                             const AXValue& value) {
  std::int32_t code;
  FakeElement* fake = reach(element, code);
  if (!fake) return code;
  std::string name(attribute);
  fake->writes.emplace_back(name, value);
  if (auto it = fake->setCodes.find(name); it != fake->setCodes.end()) return it->second;
  if (!fake->settable.count(name)) return axcode::attributeUnsupported;
  fake->set(name, value);
  return axcode::success;
}

void FakeAccessibility::setMessagingTimeout(const AXElement& element, double seconds) {
  auto* fake = const_cast<FakeElement*>(dynamic_cast<const FakeElement*>(element.get()));
  if (!fake) return;
  if (seconds > 0)
    fake->messagingTimeout = seconds;
  else
    fake->messagingTimeout.reset();
}

}  // namespace corvane::testing
