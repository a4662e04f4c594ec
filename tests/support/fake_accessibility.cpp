/*
 * Answers accessibility calls from FakeElement objects in memory. Callers hold FakeHandle objects;
 * reads, writes and name queries pass through reach, which checks the handle, then trust, then the
 * simulated delay, before the element's own tables decide the answer. Element values leave through
 * handOut, so a caller gets a handle instead of the stored element. Setting a timeout, comparing
 * elements and asking for the text unit skip reach, and therefore work untrusted and without
 * delay.
 */
#include "tests/support/fake_accessibility.h"

namespace corvane::testing {

namespace axcode = helper::axcode;

namespace {

const FakeHandle* asHandle(const AXElement& element) {
  return dynamic_cast<const FakeHandle*>(element.get());
}

// The element a handle names; any other object stands for itself.
const helper::AXElementObject* identity(const AXElement& element) {
  if (const FakeHandle* handle = asHandle(element)) return handle->element.get();
  return element.get();
}

}  // namespace

std::shared_ptr<FakeElement> FakeAccessibility::makeElement(std::string label) {
  auto element = std::make_shared<FakeElement>();
  element->label = std::move(label);
  return element;
}

std::shared_ptr<FakeElement> FakeAccessibility::app(std::int32_t pid) {
  // The reference points into the map, so filling it stores the element. Later calls with the same
  // pid return that one, which lets a test prepare an application before the code under test asks
  // for it.
  auto& element = applications[pid];
  if (!element) {
    element = makeElement("application " + std::to_string(pid));
    // No such application answers: every read of an unknown process fails.
    element->missingCode = axcode::invalidElement;
  }
  return element;
}

void FakeAccessibility::focus(const std::shared_ptr<FakeElement>& element) {
  // Clearing the focus stores a noValue failure. Erasing the attribute instead would make reads
  // answer the element's missingCode.
  if (element)
    systemWideElement->set(helper::axattr::focusedUIElement, AXElement(element));
  else
    systemWideElement->fail(helper::axattr::focusedUIElement, axcode::noValue);
}

void FakeAccessibility::promptForTrust() {
  ++trustPrompts;
  if (trustAfterPrompt) trusted = *trustAfterPrompt;
}

AXElement FakeAccessibility::systemWide() {
  return issue(systemWideElement, true);
}

AXElement FakeAccessibility::application(std::int32_t pid) {
  return issue(app(pid));
}

AXElement FakeAccessibility::issue(std::shared_ptr<FakeElement> element, bool systemWide) {
  return std::make_shared<const FakeHandle>(std::move(element), systemWide);
}

// Takes the result by value, so swapping in a new handle leaves the stored answer unchanged.
// Values that are not elements, and elements of a foreign type, pass through as they are.
AXResult FakeAccessibility::handOut(AXResult result) {
  auto* element = std::get_if<AXElement>(&result.value);
  if (!element) return result;
  std::shared_ptr<FakeElement> fake;
  if (const FakeHandle* handle = asHandle(*element))
    fake = handle->element;
  else
    fake = std::dynamic_pointer_cast<FakeElement>(
        std::const_pointer_cast<helper::AXElementObject>(*element));
  if (fake) *element = issue(std::move(fake));
  return result;
}

// The handle's own timeout wins, then the system-wide default, then 6.0. With a default of 2 and a
// handle set to 0.5 the answer is 0.5; once the handle is reset with 0 it is 2.
double FakeAccessibility::effectiveTimeout(const FakeHandle& handle) const {
  if (!handle.systemWide && handle.messagingTimeout) return *handle.messagingTimeout;
  if (defaultTimeout) return *defaultTimeout;
  return platformDefaultTimeout;
}

FakeElement* FakeAccessibility::reach(const AXElement& element, std::int32_t& code) {
  const FakeHandle* handle = asHandle(element);
  if (!handle || !handle->element) {
    code = axcode::illegalArgument;
    return nullptr;
  }
  if (!trusted) {
    code = axcode::apiDisabled;
    return nullptr;
  }
  FakeElement* fake = handle->element.get();
  const double timeout = effectiveTimeout(*handle);
  // Recorded before the delay check, so calls that time out leave their timeout here too. Calls
  // refused for lack of trust do not.
  fake->lastCallTimeout = timeout;
  // No real waiting happens: a delay of 1 under a timeout of 0.5 fails at once. A delay equal to
  // the timeout still succeeds.
  if (fake->responseDelay > timeout) {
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
  // Counted before the lookup, so reads of attributes the element lacks show up as well.
  ++fake->readsOf[std::string(attribute)];
  auto it = fake->attributes.find(std::string(attribute));
  if (it == fake->attributes.end()) return {fake->missingCode, {}};
  return handOut(it->second);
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
  return handOut(it->second(parameter));
}

std::optional<std::vector<std::string>> FakeAccessibility::attributeNames(
    const AXElement& element) {
  std::int32_t code;
  FakeElement* fake = reach(element, code);
  if (!fake || fake->namesFail) return std::nullopt;
  if (fake->names) return fake->names;
  std::vector<std::string> names;
  // An attribute stored through fail() is listed too, because it is a key like the others;
  // parameterized ones are not.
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
  // Logged before the verdict: refused sets appear in writes, but sets that never reached the
  // element do not.
  fake->writes.emplace_back(name, value);
  // A code given here ends the call, even if it is success, and the value is then not stored.
  if (auto it = fake->setCodes.find(name); it != fake->setCodes.end()) return it->second;
  if (!fake->settable.count(name)) return axcode::attributeUnsupported;
  if (auto it = fake->onSet.find(name); it != fake->onSet.end())
    it->second(value);
  else
    fake->set(name, value);
  return axcode::success;
}

void FakeAccessibility::setMessagingTimeout(const AXElement& element, double seconds) {
  const FakeHandle* handle = asHandle(element);
  if (!handle) return;
  std::optional<double> timeout;
  if (seconds > 0) timeout = seconds;
  if (handle->systemWide)
    defaultTimeout = timeout;
  else
    handle->messagingTimeout = timeout;
}

bool FakeAccessibility::sameElement(const AXElement& a, const AXElement& b) {
  // The null check keeps two empty elements from counting as the same one.
  const helper::AXElementObject* first = identity(a);
  return first && first == identity(b);
}

helper::TextUnit FakeAccessibility::textUnit(const AXElement& element) {
  const FakeHandle* handle = asHandle(element);
  return handle ? handle->element->textUnit : helper::TextUnit::utf16;
}

}  // namespace corvane::testing
