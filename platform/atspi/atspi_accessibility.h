#pragma once

// The accessibility port over AT-SPI (libatspi on the main loop's GLib context).

#include <atspi/atspi.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helper/system/accessibility.h"
#include "platform/atspi/atspi_status.h"
#include "platform/atspi/atspi_unresponsive.h"

namespace corvane::helper::atspi {

// One reference to an AT-SPI object.
class AccessibleRef {
 public:
  AccessibleRef() = default;
  // Takes over a reference the caller owns.
  static AccessibleRef adopt(AtspiAccessible* object) { return AccessibleRef(object); }
  static AccessibleRef share(AtspiAccessible* object);
  AccessibleRef(const AccessibleRef& other) : AccessibleRef(share(other.object_)) {}
  AccessibleRef(AccessibleRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  AccessibleRef& operator=(AccessibleRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~AccessibleRef();

  AtspiAccessible* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // What names the remote object: its application's bus name and its object path.
  std::pair<std::string, std::string> identity() const;

 private:
  explicit AccessibleRef(AtspiAccessible* object) : object_(object) {}
  AtspiAccessible* object_ = nullptr;
};

// The application of the bus that runs as process `pid`; none when it is not on the bus.
AccessibleRef applicationWithPid(std::int32_t pid);
// The focused object under `window` in one call, where the toolkit offers the collection
// interface: nothing when it cannot be asked, an empty reference when nothing is focused.
std::optional<AccessibleRef> focusedByCollection(AtspiAccessible* window);

class AtspiAccessibility final : public Accessibility {
 public:
  // Used by every handle without a timeout of its own while the system-wide handle has none:
  // far below libatspi's own, so that a hung application holds the main loop briefly.
  static constexpr double kDefaultTimeoutSeconds = 1.0;

  explicit AtspiAccessibility(std::unique_ptr<A11yStatus> status);
  ~AtspiAccessibility() override;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  bool isProcessTrusted() override;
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
  bool sameElement(const AXElement& a, const AXElement& b) override;
  TextUnit textUnit(const AXElement& element) override;

  // Called by the focus listener with each element that gained the focus.
  void focusGained(AtspiAccessible* source);

  // The process of the application the window system gives the keyboard input to; nothing
  // when it cannot tell. The focused element is only ever looked for in that application.
  using FrontmostPid = std::function<std::optional<std::int32_t>()>;
  void followFrontmost(FrontmostPid frontmost) { frontmost_ = std::move(frontmost); }

  // Bounds one focus lookup, every application asked together.
  static constexpr double kLookupBudgetSeconds = 0.5;

 private:
  class Element;
  struct Target {
    std::int32_t code = axcode::success;
    AccessibleRef object;
  };

  // The handle's object (an application handle is looked up by its process), under the
  // handle's timeout, which stays in force for the calls that follow.
  Target enter(const AXElement& element);
  void applyTimeout(const Element& element);
  AccessibleRef findApplication(std::int32_t pid);

  // The deadline of one focus lookup; each call within it gets at most what is left.
  class LookupBudget {
   public:
    explicit LookupBudget(int callTimeoutMs);
    bool spent() const;
    void boundNextCalls() const;

   private:
    int callTimeoutMs_;
    gint64 deadline_;
  };
  struct Lookup {
    AccessibleRef element;
    bool activeWindowSeen = false;  // some application asked has an active window
  };

  AXResult focusedElement();
  bool stillFocused(AtspiAccessible* object, std::optional<std::int32_t> front);
  Lookup focusedInApplication(std::int32_t pid, const LookupBudget& budget);
  Lookup focusedInActiveWindows(AtspiAccessible* app, const LookupBudget& budget);
  Lookup focusedInAnyActiveWindow(const LookupBudget& budget);
  AXResult objectAttribute(const AccessibleRef& object, std::string_view attribute);
  AXResult focusedWindowOf(const AccessibleRef& application);
  AXResult webAccessOf(const AccessibleRef& application);
  std::int32_t setWebAccess(const AccessibleRef& application, bool on);
  std::int32_t replaceSelection(const AccessibleRef& object, const std::string& text);
  AXElement wrap(AccessibleRef object);

  std::unique_ptr<A11yStatus> status_;
  AtspiEventListener* focusListener_ = nullptr;
  AccessibleRef lastFocused_;
  FrontmostPid frontmost_;
  int callTimeoutMs_ = static_cast<int>(kDefaultTimeoutSeconds * 1000);  // the last applied
  // Applications that did not answer a lookup in time, left out of the next ones.
  UnresponsiveApps unresponsive_;
  double defaultTimeout_ = 0;  // set through the system-wide handle; 0 = none
  std::optional<bool> trusted_;
  gint64 trustedReadAt_ = 0;
  std::set<std::string> webOpened_;  // bus names whose page trees this process asked for
};

}  // namespace corvane::helper::atspi
