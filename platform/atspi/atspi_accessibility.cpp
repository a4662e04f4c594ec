#include "platform/atspi/atspi_accessibility.h"

#include <cmath>
#include <map>

#include "platform/atspi/atspi_names.h"
#include "platform/atspi/atspi_states.h"
#include "platform/atspi/atspi_text.h"

namespace corvane::helper::atspi {

AccessibleRef AccessibleRef::share(AtspiAccessible* object) {
  if (object) g_object_ref(object);
  return AccessibleRef(object);
}

AccessibleRef::~AccessibleRef() {
  if (object_) g_object_unref(object_);
}

std::pair<std::string, std::string> AccessibleRef::identity() const {
  if (!object_) return {};
  const AtspiObject* remote = ATSPI_OBJECT(object_);
  std::string bus = remote->app && remote->app->bus_name ? remote->app->bus_name : "";
  return {std::move(bus), remote->path ? remote->path : ""};
}

class AtspiAccessibility::Element final : public AXElementObject {
 public:
  enum class Kind { systemWide, application, object };
  Element(Kind kind, std::int32_t pid, AccessibleRef object)
      : kind(kind), pid(pid), object(std::move(object)) {}
  const Kind kind;
  const std::int32_t pid;
  // An application handle finds its object on first use, under its own timeout.
  mutable AccessibleRef object;
  mutable double timeout = 0;  // seconds; 0 = none of its own
};

namespace {

constexpr gint64 kTrustReadLifetimeUs = 250'000;

// The event is the listener's to free.
void onFocusEvent(AtspiEvent* event, void* self) {
  if (!event) return;
  if (event->detail1 == 1 && event->source)
    static_cast<AtspiAccessibility*>(self)->focusGained(event->source);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::map<std::string, std::string> objectAttributes(AtspiAccessible* object, GError** error) {
  std::map<std::string, std::string> result;
  GHashTable* table = atspi_accessible_get_attributes(object, error);
  if (!table) return result;
  GHashTableIter it;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &key, &value))
    result.emplace(static_cast<const char*>(key), value ? static_cast<const char*>(value) : "");
  g_hash_table_unref(table);
  return result;
}

std::string takeString(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::string toolkitOf(AtspiAccessible* object) {
  GError* error = nullptr;
  std::string name = takeString(atspi_accessible_get_toolkit_name(object, &error));
  g_clear_error(&error);
  return name;
}

// The application's root: some toolkits (Qt) answer the toolkit's name and version there only,
// and libatspi keeps the first answer for every object of the application.
AccessibleRef rootOf(AtspiAccessible* object) {
  const AtspiObject* remote = ATSPI_OBJECT(object);
  if (remote->app && remote->app->root) return AccessibleRef::share(remote->app->root);
  GError* error = nullptr;
  AccessibleRef root = AccessibleRef::adopt(atspi_accessible_get_application(object, &error));
  g_clear_error(&error);
  return root ? root : AccessibleRef::share(object);
}

const TextAdapter& adapterOf(AtspiAccessible* object) {
  const AccessibleRef root = rootOf(object);
  GError* error = nullptr;
  std::string version = takeString(atspi_accessible_get_toolkit_version(root.get(), &error));
  g_clear_error(&error);
  return adapterFor(toolkitOf(root.get()), version);
}

AXResult failed(GError* error) {
  AXResult result{codeForError(error), {}};
  g_clear_error(&error);
  return result;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(std::unique_ptr<A11yStatus> status)
    : status_(std::move(status)) {
  focusListener_ = atspi_event_listener_new(onFocusEvent, this, nullptr);
  GError* error = nullptr;
  atspi_set_timeout(static_cast<int>(kDefaultTimeoutSeconds * 1000), -1);
  atspi_event_listener_register(focusListener_, "object:state-changed:focused", &error);
  g_clear_error(&error);
}

AtspiAccessibility::~AtspiAccessibility() {
  GError* error = nullptr;
  atspi_event_listener_deregister(focusListener_, "object:state-changed:focused", &error);
  g_clear_error(&error);
  g_object_unref(focusListener_);
}

bool AtspiAccessibility::isProcessTrusted() {
  const gint64 now = g_get_monotonic_time();
  if (!trusted_ || now - trustedReadAt_ > kTrustReadLifetimeUs) {
    trusted_ = status_->isEnabled().value_or(false);
    trustedReadAt_ = now;
  }
  return *trusted_;
}

void AtspiAccessibility::promptForTrust() {
  if (!isProcessTrusted()) status_->setEnabled(true);
  trusted_.reset();
}

AXElement AtspiAccessibility::systemWide() {
  return std::make_shared<Element>(Element::Kind::systemWide, 0, AccessibleRef());
}

AXElement AtspiAccessibility::application(std::int32_t pid) {
  return std::make_shared<Element>(Element::Kind::application, pid, AccessibleRef());
}

AXElement AtspiAccessibility::wrap(AccessibleRef object) {
  limitCache(object.get());
  return std::make_shared<Element>(Element::Kind::object, 0, std::move(object));
}

void AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds) {
  const auto* handle = dynamic_cast<const Element*>(element.get());
  if (!handle) return;
  const double value = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  if (handle->kind == Element::Kind::systemWide) defaultTimeout_ = value;
  handle->timeout = value;
}

void AtspiAccessibility::applyTimeout(const Element& element) {
  double seconds = element.timeout > 0 ? element.timeout : defaultTimeout_;
  if (seconds <= 0) seconds = kDefaultTimeoutSeconds;
  // -1: no grace period for applications that started recently.
  const auto milliseconds = static_cast<gint>(std::max(1.0, std::round(seconds * 1000)));
  callTimeoutMs_ = milliseconds;
  atspi_set_timeout(milliseconds, -1);
  LiveStates::setCallTimeoutMs(milliseconds);
}

AccessibleRef applicationWithPid(std::int32_t pid) {
  AccessibleRef desktop = AccessibleRef::adopt(atspi_get_desktop(0));
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AccessibleRef app =
        AccessibleRef::adopt(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
    g_clear_error(&error);
    if (!app) continue;
    const guint appPid = atspi_accessible_get_process_id(app.get(), &error);
    g_clear_error(&error);
    if (static_cast<std::int32_t>(appPid) == pid) return app;
  }
  return {};
}

AccessibleRef AtspiAccessibility::findApplication(std::int32_t pid) {
  AccessibleRef app = applicationWithPid(pid);
  if (app) limitCache(app.get());
  return app;
}

AtspiAccessibility::Target AtspiAccessibility::enter(const AXElement& element) {
  if (!isProcessTrusted()) return {axcode::apiDisabled, {}};
  const auto* handle = dynamic_cast<const Element*>(element.get());
  if (!handle) return {axcode::illegalArgument, {}};
  applyTimeout(*handle);
  if (handle->kind == Element::Kind::application && !handle->object) {
    if (handle->pid < 1) return {axcode::illegalArgument, {}};
    handle->object = findApplication(handle->pid);
    // A process that is not on the accessibility bus cannot be reached.
    if (!handle->object) return {axcode::cannotComplete, {}};
  }
  return {axcode::success, handle->object};
}

AXResult AtspiAccessibility::copyAttribute(const AXElement& element, std::string_view attribute) {
  Target target = enter(element);
  if (target.code != axcode::success) return {target.code, {}};
  if (!target.object) {  // the system-wide handle
    if (attribute == axattr::focusedUIElement) return focusedElement();
    return {axcode::attributeUnsupported, {}};
  }
  return objectAttribute(target.object, attribute);
}

AXResult AtspiAccessibility::objectAttribute(const AccessibleRef& object,
                                             std::string_view attribute) {
  AtspiAccessible* raw = object.get();
  GError* error = nullptr;
  if (attribute == axattr::role || attribute == axattr::subrole) {
    const AtspiRole role = atspi_accessible_get_role(raw, &error);
    if (error) return failed(error);
    const auto states = LiveStates::read(raw);
    RoleNames names = translateRole(role, {states && states->has(ATSPI_STATE_MULTI_LINE),
                                           states && states->has(ATSPI_STATE_EDITABLE)});
    if (attribute == axattr::role) return {axcode::success, names.role};
    if (!names.subrole) return {axcode::noValue, {}};
    return {axcode::success, *names.subrole};
  }
  if (attribute == axattr::title) {
    std::string name = takeString(atspi_accessible_get_name(raw, &error));
    if (error) return failed(error);
    return {axcode::success, std::move(name)};
  }
  if (attribute == axattr::parent) {
    AccessibleRef parent = AccessibleRef::adopt(atspi_accessible_get_parent(raw, &error));
    if (error) return failed(error);
    if (!parent || atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_DESKTOP_FRAME)
      return {axcode::noValue, {}};
    return {axcode::success, wrap(std::move(parent))};
  }
  if (attribute == axattr::focusedWindow) return focusedWindowOf(object);
  if (attribute == atspiattr::enhancedUserInterface || attribute == atspiattr::manualAccessibility)
    return webAccessOf(object);
  if (attribute == axattr::url) {
    std::optional<std::string> address = documentAddress(raw);
    if (!address) return {axcode::attributeUnsupported, {}};
    return {axcode::success, std::move(*address)};
  }
  return textAttribute(raw, attribute, adapterOf(raw));
}

AXResult AtspiAccessibility::focusedWindowOf(const AccessibleRef& application) {
  GError* error = nullptr;
  if (atspi_accessible_get_role(application.get(), &error) != ATSPI_ROLE_APPLICATION) {
    if (error) return failed(error);
    return {axcode::attributeUnsupported, {}};
  }
  const gint count = atspi_accessible_get_child_count(application.get(), &error);
  if (error) return failed(error);
  for (gint i = 0; i < count; ++i) {
    AccessibleRef window =
        AccessibleRef::adopt(atspi_accessible_get_child_at_index(application.get(), i, &error));
    if (error) return failed(error);
    const auto states = window ? LiveStates::read(window.get()) : std::nullopt;
    if (states && states->has(ATSPI_STATE_ACTIVE))
      return {axcode::success, wrap(std::move(window))};
  }
  return {axcode::noValue, {}};
}

std::optional<std::vector<std::string>> AtspiAccessibility::attributeNames(
    const AXElement& element) {
  Target target = enter(element);
  if (target.code != axcode::success) return std::nullopt;
  if (!target.object) return std::vector<std::string>{axattr::focusedUIElement};
  AtspiAccessible* raw = target.object.get();
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(raw, &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::vector<std::string> names = {axattr::role, axattr::title, axattr::parent};
  const auto states = LiveStates::read(raw);
  const bool editable = states && states->has(ATSPI_STATE_EDITABLE);
  const RoleNames translated =
      translateRole(role, {states && states->has(ATSPI_STATE_MULTI_LINE), editable});
  if (translated.subrole) names.emplace_back(axattr::subrole);
  if (role == ATSPI_ROLE_APPLICATION) names.emplace_back(axattr::focusedWindow);
  for (auto& name : textAttributeNames(raw)) names.push_back(std::move(name));
  // Editable content that is not a text field: the editing host of a page.
  if (editable && translated.role != "AXTextField" && translated.role != "AXTextArea")
    names.emplace_back(atspiattr::editableAncestor);
  if (isDocumentRole(role)) names.emplace_back(axattr::url);
  const auto attributes = objectAttributes(raw, &error);
  g_clear_error(&error);
  for (auto& marker : webMarkers(attributes, isChromiumToolkit(toolkitOf(raw))))
    names.push_back(std::move(marker));
  return names;
}

bool AtspiAccessibility::isAttributeSettable(const AXElement& element, std::string_view attribute) {
  Target target = enter(element);
  if (target.code != axcode::success || !target.object) return false;
  if (attribute != axattr::selectedText) return false;
  return adapterOf(target.object.get()).directWrite && isTextEditable(target.object.get());
}

std::int32_t AtspiAccessibility::setAttribute(const AXElement& element, std::string_view attribute,
                                              const AXValue& value) {
  Target target = enter(element);
  if (target.code != axcode::success) return target.code;
  if (!target.object) return axcode::attributeUnsupported;
  if (attribute == axattr::selectedText) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return axcode::illegalArgument;
    return replaceSelection(target.object, *text);
  }
  if (attribute == atspiattr::enhancedUserInterface ||
      attribute == atspiattr::manualAccessibility) {
    const auto* on = std::get_if<bool>(&value);
    if (!on) return axcode::illegalArgument;
    return setWebAccess(target.object, *on);
  }
  return axcode::attributeUnsupported;
}

std::int32_t AtspiAccessibility::replaceSelection(const AccessibleRef& object,
                                                  const std::string& text) {
  if (!isTextEditable(object.get())) return axcode::attributeUnsupported;
  return replaceSelectedText(object.get(), text, adapterOf(object.get()));
}

// Only the Chromium engine has a switch of its own: asked for its attributes, it builds its page
// trees for that one application. Every other engine measured here (Gecko, GTK) exposes its
// tree whenever the session's accessibility is on, and the only other lever, the session's
// screen-reader flag, is the user's setting: it is never touched.
AXResult AtspiAccessibility::webAccessOf(const AccessibleRef& application) {
  GError* error = nullptr;
  if (atspi_accessible_get_role(application.get(), &error) != ATSPI_ROLE_APPLICATION) {
    if (error) return failed(error);
    return {axcode::attributeUnsupported, {}};
  }
  if (!isChromiumToolkit(toolkitOf(application.get()))) return {axcode::attributeUnsupported, {}};
  return {axcode::success, webOpened_.contains(application.identity().first)};
}

std::int32_t AtspiAccessibility::setWebAccess(const AccessibleRef& application, bool on) {
  GError* error = nullptr;
  if (atspi_accessible_get_role(application.get(), &error) != ATSPI_ROLE_APPLICATION) {
    const std::int32_t code = error ? codeForError(error) : axcode::attributeUnsupported;
    g_clear_error(&error);
    return code;
  }
  if (!isChromiumToolkit(toolkitOf(application.get()))) return axcode::attributeUnsupported;
  const std::string bus = application.identity().first;
  if (!on) {
    // Such an engine keeps its page trees once built; there is nothing to switch off.
    webOpened_.erase(bus);
    return axcode::success;
  }
  objectAttributes(application.get(), &error);
  if (error) {
    const std::int32_t code = codeForError(error);
    g_clear_error(&error);
    return code;
  }
  webOpened_.insert(bus);
  return axcode::success;
}

AXResult AtspiAccessibility::copyParameterizedAttribute(const AXElement& element,
                                                        std::string_view attribute,
                                                        const AXValue& parameter) {
  Target target = enter(element);
  if (target.code != axcode::success) return {target.code, {}};
  if (attribute != axattr::stringForRange) return {axcode::attributeUnsupported, {}};
  const auto* range = std::get_if<AXTextRange>(&parameter);
  if (!range) return {axcode::illegalArgument, {}};
  if (!target.object) return {axcode::attributeUnsupported, {}};
  return stringForRange(target.object.get(), *range, adapterOf(target.object.get()));
}

bool AtspiAccessibility::sameElement(const AXElement& a, const AXElement& b) {
  const auto* left = dynamic_cast<const Element*>(a.get());
  const auto* right = dynamic_cast<const Element*>(b.get());
  if (!left || !right) return false;
  const bool leftWide = left->kind == Element::Kind::systemWide;
  const bool rightWide = right->kind == Element::Kind::systemWide;
  if (leftWide || rightWide) return leftWide && rightWide;
  for (const Element* handle : {left, right}) {
    if (handle->kind == Element::Kind::application && !handle->object && isProcessTrusted()) {
      applyTimeout(*handle);
      handle->object = findApplication(handle->pid);
    }
  }
  if (!left->object || !right->object)
    return left->kind == Element::Kind::application && right->kind == Element::Kind::application &&
           left->pid == right->pid;
  return left->object.identity() == right->object.identity();
}

TextUnit AtspiAccessibility::textUnit(const AXElement& element) {
  const auto* handle = dynamic_cast<const Element*>(element.get());
  if (!handle || !handle->object || !isProcessTrusted()) return TextUnit::codePoint;
  applyTimeout(*handle);
  return adapterOf(handle->object.get()).unit;
}

}  // namespace corvane::helper::atspi
