#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "helper/system/accessibility.h"

namespace corvane::testing {

using helper::AXElement;
using helper::AXResult;
using helper::AXValue;

// One element of the fake user interface: attribute answers, settable attributes and how
// slowly its application answers. Tests store elements in attributes as `AXElement(element)`;
// the services never see a FakeElement itself, only the handles the fake hands out for it.
class FakeElement final : public helper::AXElementObject {
 public:
  std::string label;  // for test messages only
  std::map<std::string, AXResult> attributes;
  // Answers of parameterized attributes, by name, computed from the parameter.
  std::map<std::string, std::function<AXResult(const AXValue&)>> parameterized;
  // Names reported by attributeNames; nothing = the call fails. Defaults to the keys of
  // `attributes` when not set.
  std::optional<std::vector<std::string>> names;
  bool namesFail = false;
  std::set<std::string> settable;
  // Code a set answers, by attribute; absent: success when settable (the value is stored),
  // else attributeUnsupported.
  std::map<std::string, std::int32_t> setCodes;
  // What the application does with a set it accepts, by attribute (inserting the selected
  // text into its value, say); absent: the value is stored as the attribute's new value.
  std::map<std::string, std::function<void(const AXValue&)>> onSet;
  // Code for attributes the element does not have.
  std::int32_t missingCode = helper::axcode::attributeUnsupported;
  // Seconds the owning application takes to answer; a call whose effective messaging
  // timeout is shorter gives up with cannotComplete.
  double responseDelay = 0;
  // What the element's text ranges and character count count.
  helper::TextUnit textUnit = helper::TextUnit::utf16;

  // Statistics the tests read.
  int reads = 0;
  std::map<std::string, int> readsOf;  // by attribute name
  std::vector<std::pair<std::string, AXValue>> writes;
  // The messaging timeout the last call on any handle of this element ran under.
  std::optional<double> lastCallTimeout;

  FakeElement& set(const std::string& attribute, AXValue value) {
    attributes[attribute] = AXResult{helper::axcode::success, std::move(value)};
    return *this;
  }
  FakeElement& fail(const std::string& attribute, std::int32_t code) {
    attributes[attribute] = AXResult{code, {}};
    return *this;
  }
};

// What the fake hands out for an element: a new object on every call that yields one, as a
// real accessibility service does. The messaging timeout belongs to the handle.
class FakeHandle final : public helper::AXElementObject {
 public:
  FakeHandle(std::shared_ptr<FakeElement> element, bool systemWide)
      : element(std::move(element)), systemWide(systemWide) {}

  const std::shared_ptr<FakeElement> element;
  // A timeout set on a system-wide handle is the default of every handle.
  const bool systemWide;
  mutable std::optional<double> messagingTimeout;
};

// The accessibility service as the helper relies on it. Untrusted, every call answers
// apiDisabled. Calls accept only handles this fake handed out.
class FakeAccessibility final : public helper::Accessibility {
 public:
  static constexpr double platformDefaultTimeout = 6.0;

  bool trusted = true;
  int trustPrompts = 0;
  // Trust after the prompt was shown (the user granting it), if set.
  std::optional<bool> trustAfterPrompt;

  std::shared_ptr<FakeElement> systemWideElement = makeElement("system-wide");
  std::map<std::int32_t, std::shared_ptr<FakeElement>> applications;
  // The timeout last set on a system-wide handle: the default for every handle without its
  // own.
  std::optional<double> defaultTimeout;

  static std::shared_ptr<FakeElement> makeElement(std::string label = {});
  // The element of the application with this pid, created on first use.
  std::shared_ptr<FakeElement> app(std::int32_t pid);
  // Makes `element` the focused element of the system.
  void focus(const std::shared_ptr<FakeElement>& element);

  bool isProcessTrusted() override { return trusted; }
  void promptForTrust() override;
  AXElement systemWide() override;
  AXElement application(std::int32_t pid) override;
  AXResult copyAttribute(const AXElement& element, std::string_view attribute) override;
  AXResult copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                      const AXValue& parameter) override;
  std::optional<std::vector<std::string>> attributeNames(const AXElement& element) override;
  bool isAttributeSettable(const AXElement& element, std::string_view attribute) override;
  std::int32_t setAttribute(const AXElement& element, std::string_view attribute,
                            const AXValue& value) override;
  void setMessagingTimeout(const AXElement& element, double seconds) override;
  // Two handles are the same element when they name the same FakeElement.
  bool sameElement(const AXElement& a, const AXElement& b) override;
  // The unit of the element's own text; UTF-16 units for a handle this fake did not issue.
  helper::TextUnit textUnit(const AXElement& element) override;

 private:
  AXElement issue(std::shared_ptr<FakeElement> element, bool systemWide = false);
  // An element value (stored as an element or a handle) goes out as a fresh handle.
  AXResult handOut(AXResult result);
  double effectiveTimeout(const FakeHandle& handle) const;
  // The element if the call may go ahead; nothing when it fails with `code`.
  FakeElement* reach(const AXElement& element, std::int32_t& code);
};

}  // namespace corvane::testing
