// The accessibility contract against the fake (trusted and not) and the headless backend.
#include "tests/contract/accessibility_contract.h"
#include "tests/contract/backend_name.h"

#include "platform/headless/headless_accessibility.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_text_field.h"

namespace corvane::contract {
namespace {

namespace attr = helper::axattr;
using testing::FakeAccessibility;
using testing::FakeElement;

// The fake plays one application at a time: a window holding the focused widget.
class FakeTraits {
 public:
  static constexpr std::int32_t kPid = 700;
  static constexpr const char* name = "fake";

  // Trust is fixed here for the whole life of the object; `show` and `forget` leave it alone.
  explicit FakeTraits(bool trusted = true) { ax_.trusted = trusted; }
  ~FakeTraits() { forget(); }
  FakeTraits(const FakeTraits&) = delete;
  FakeTraits& operator=(const FakeTraits&) = delete;

  helper::Accessibility& accessibility() { return ax_; }
  bool canPlayApplications() { return true; }

  // Builds a new application, window and field on each call and returns the pid under which the
  // application is registered. The previous tree is emptied first, and because the elements are
  // new, a delay set by `hang` does not carry over to the next widget.
  std::int32_t show(Widget widget, const std::string& text, const std::string& title) {
    forget();
    auto app = FakeAccessibility::makeElement("application");
    ax_.applications[kPid] = app;
    auto window = FakeAccessibility::makeElement("window");
    app->set(attr::role, std::string("AXApplication"));
    app->set(attr::focusedWindow, helper::AXElement(window));
    window->set(attr::role, std::string("AXWindow")).set(attr::title, title);
    // The link back up closes a loop, since the application already holds this window through its
    // focusedWindow attribute. `forget` has to break it.
    window->set(attr::parent, helper::AXElement(app));

    field_ = std::make_unique<testing::FakeTextField>();
    FakeElement& element = *field_->element;
    element.set(attr::role, std::string(widget == Widget::textArea ? "AXTextArea" : "AXTextField"));
    // A password field keeps the AXTextField role from above and differs only by its subrole.
    if (widget == Widget::passwordField)
      element.set(attr::subrole, std::string("AXSecureTextField"));
    element.set(attr::parent, helper::AXElement(window));
    element.set(attr::selectedText, std::string());
    // A read-only field still has a selectedText attribute to read, but it is not marked settable
    // and gets no handler, so no insertion reaches `type`.
    if (widget != Widget::readOnlyField) {
      element.settable.insert(attr::selectedText);
      // Setting the selected text is how text gets inserted: a string goes through `type` and so
      // shows up in `shownText`, a value of another kind is ignored. The handler captures `this`,
      // which is one reason the class can't be copied.
      element.onSet[attr::selectedText] = [this](const helper::AXValue& value) {
        if (const auto* inserted = std::get_if<std::string>(&value)) type(*inserted);
      };
    }
    // `type` appends, so what the previous widget showed must go first: after "abc", showing "de"
    // would otherwise give "abcde".
    shown_.clear();
    type(text);
    ax_.focus(field_->element);
    elements_ = {app, window, field_->element};
    return kPid;
  }

  std::string shownText() { return shown_; }
  // Slows down the three elements of the current tree. Before the first `show` the list is empty
  // and this does nothing.
  void hang() {
    for (auto& element : elements_) element->responseDelay = 60;
  }
  void clearFocus() { ax_.focus(nullptr); }

 private:
  // Inserts at the caret, which stays at the end.
  void type(const std::string& text) {
    shown_ += text;
    field_->setText(shown_);
    // The caret comes from the field's own character count, not from `shown_.size()`, which counts
    // bytes: "é" takes two bytes in UTF-8 but is one character. With no count the caret goes to 0.
    auto count = field_->element->attributes[attr::numberOfCharacters].as<double>();
    field_->select(static_cast<std::int64_t>(count.value_or(0)));
  }

  // The application and its window name each other: drop what they hold.
  void forget() {
    // Clearing the attributes drops the references the elements hold on each other; emptying the
    // list alone would leave the application and window keeping each other alive.
    for (auto& element : elements_) element->attributes.clear();
    elements_.clear();
  }

  FakeAccessibility ax_;
  std::unique_ptr<testing::FakeTextField> field_;
  std::string shown_;
  std::vector<std::shared_ptr<FakeElement>> elements_;  // application, window, widget
};

// Runs the same contract with the same widgets, trust being the one difference. `name` hides the
// base's, so the two runs can be told apart.
struct UntrustedFakeTraits : FakeTraits {
  static constexpr const char* name = "fakeUntrusted";
  UntrustedFakeTraits() : FakeTraits(false) {}
};

// No desktop: never trusted, no application to show.
class HeadlessTraits {
 public:
  static constexpr const char* name = "headless";
  helper::Accessibility& accessibility() { return ax_; }
  bool canPlayApplications() { return false; }
  // There is no process to name, so the pid is 0; `canPlayApplications` tells the contract
  // beforehand that nothing can be shown.
  std::int32_t show(Widget, const std::string&, const std::string&) { return 0; }
  std::string shownText() { return {}; }
  void hang() {}
  void clearFocus() {}

 private:
  helper::headless::HeadlessAccessibility ax_;
};

using Backends = ::testing::Types<FakeTraits, UntrustedFakeTraits, HeadlessTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(Ports, AccessibilityContract, Backends, testing::BackendName);

}  // namespace
}  // namespace corvane::contract
