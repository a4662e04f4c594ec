#include "helper/context/context_service.h"

#include <algorithm>
#include <cmath>

#include "helper/context/characters.h"
#include "helper/context/text_masking.h"
#include "helper/context/text_units.h"
#include "helper/system/secure_field.h"
#include "helper/text/utf16_text.h"

namespace corvane::helper {

namespace {

// The selection's caret and the start of the text after it, both within 0…length. A selection
// running past the end stops at the end.
struct Cursor {
  std::int64_t caret;
  std::int64_t afterStart;
};

Cursor cursorWithin(AXTextRange selection, std::int64_t length) {
  std::int64_t caret = std::clamp<std::int64_t>(selection.location, 0, length);
  std::int64_t selected = std::clamp<std::int64_t>(selection.length, 0, length - caret);
  return {caret, caret + selected};
}

// Character counts beyond this are not believable integers.
constexpr double kLargestCount = 9007199254740992.0;  // 2^53

}  // namespace

ContextService::ContextService(EventSink& events, Accessibility& accessibility,
                               Workspace& workspace)
    : events_(events), accessibility_(accessibility), workspace_(workspace) {}

void ContextService::capture(std::int64_t requestId, std::int64_t maxChars, bool rich) {
  const std::int64_t budget = std::clamp<std::int64_t>(maxChars, 0, maxBudget);
  const bool trusted = accessibility_.isProcessTrusted();
  const AXElement focused = trusted ? focusedElement() : nullptr;
  // The surroundings come first: their reads set the timeouts the text reads then run under.
  std::optional<ContextSurroundings> surroundings;
  if (rich) surroundings = readSurroundings(trusted, focused);

  auto answer = [&](const char* reason, std::optional<Around> around = std::nullopt) {
    ev::Context event{requestId, {}, {}, frontmostApp(), reason, surroundings};
    if (around) {
      event.before = std::move(around->before);
      event.after = std::move(around->after);
    }
    events_.send(event);
  };

  if (!trusted) return answer(contextreason::unavailable);
  if (!focused) return answer(contextreason::noFocus);
  // A password field answers as a focus without a text cursor: none of its text is read.
  if (isSecureTextField(accessibility_, focused)) return answer(contextreason::noCursor);
  auto selection =
      accessibility_.copyAttribute(focused, axattr::selectedTextRange).as<AXTextRange>();
  if (!selection) return answer(contextreason::noCursor);
  if (auto around = readByRanges(focused, *selection, budget))
    return answer(contextreason::ok, std::move(around));
  if (auto around = readFromValue(focused, *selection, budget))
    return answer(contextreason::ok, std::move(around));
  answer(contextreason::unreadable);
}

AXElement ContextService::focusedElement() {
  auto focused = accessibility_.copyAttribute(accessibility_.systemWide(), axattr::focusedUIElement)
                     .as<AXElement>();
  return focused ? *focused : nullptr;
}

std::optional<ContextService::Around> ContextService::readByRanges(const AXElement& focused,
                                                                   AXTextRange selection,
                                                                   std::int64_t budget) {
  auto count = accessibility_.copyAttribute(focused, axattr::numberOfCharacters).as<double>();
  if (!count || !std::isfinite(*count) || *count < 0 || *count > kLargestCount) return std::nullopt;
  const auto n = static_cast<std::int64_t>(*count);
  const Cursor cursor = cursorWithin(selection, n);

  // Counted in code points, `budget` points hold at least `budget` units; the text read is then
  // cut to the budget.
  auto before = axString(focused, std::max<std::int64_t>(cursor.caret - budget, 0),
                         std::min(cursor.caret, budget));
  if (!before) return std::nullopt;
  auto after = axString(focused, cursor.afterStart, std::min(n - cursor.afterStart, budget));
  if (!after) return std::nullopt;
  if (accessibility_.textUnit(focused) == TextUnit::utf16)
    return Around{std::move(*before), std::move(*after)};
  return Around{lastUtf16Units(*before, budget), firstUtf16Units(*after, budget)};
}

std::optional<ContextService::Around> ContextService::readFromValue(const AXElement& focused,
                                                                    AXTextRange selection,
                                                                    std::int64_t budget) {
  auto value = axStringAttribute(focused, axattr::value);
  if (!value || utf16Length(*value) > maxDocumentLength) return std::nullopt;
  const Utf16Text text(*value);
  const TextUnit unit = accessibility_.textUnit(focused);
  const Cursor own = cursorWithin(selection, lengthIn(text, unit));
  const Cursor cursor{utf16Offset(text, own.caret, unit), utf16Offset(text, own.afterStart, unit)};

  auto window = [&text](std::int64_t start, std::int64_t length) {
    return length <= 0 ? std::string() : text.composedSubstring(start, length);
  };
  return Around{
      window(std::max<std::int64_t>(cursor.caret - budget, 0), std::min(cursor.caret, budget)),
      window(cursor.afterStart, std::min(text.length() - cursor.afterStart, budget))};
}

ContextSurroundings ContextService::readSurroundings(bool trusted, const AXElement& focused) {
  ContextSurroundings found;
  auto app = workspace_.frontmostApplication();
  if (!app) return found;
  if (app->localizedName)
    found.appName = cutToCharacters(collapse(*app->localizedName), maxAppName);
  if (!trusted) return found;

  AXElement appElement = accessibility_.application(app->pid);
  accessibility_.setMessagingTimeout(appElement, surroundingsTimeout);
  AXElement window;
  if (auto focusedWindow =
          accessibility_.copyAttribute(appElement, axattr::focusedWindow).as<AXElement>())
    window = *focusedWindow;

  if (window) {
    if (auto title = axStringAttribute(window, axattr::title)) {
      std::string masked = redact(*title);
      if (!masked.empty()) found.windowTitle = cutToCharacters(masked, maxTitle);
    }
  }

  if (focused) found.host = webHostAbove(focused);
  if (!found.host && window) {
    if (auto document = axStringAttribute(window, axattr::document))
      found.host = webHost(parseURL(*document));
  }
  return found;
}

std::optional<std::string> ContextService::webHostAbove(const AXElement& element) {
  AXElement current = element;
  for (int visited = 0; current && visited < maxAncestors; ++visited) {
    accessibility_.setMessagingTimeout(current, surroundingsTimeout);
    if (auto host = webHost(axURLAttribute(current))) return host;
    auto parent = accessibility_.copyAttribute(current, axattr::parent).as<AXElement>();
    current = parent ? *parent : nullptr;
  }
  return std::nullopt;
}

std::optional<std::string> ContextService::frontmostApp() {
  auto app = workspace_.frontmostApplication();
  return app ? applicationIdentifier(*app) : std::nullopt;
}

std::optional<std::string> ContextService::axString(const AXElement& element, std::int64_t location,
                                                    std::int64_t length) {
  if (length <= 0) return std::string();
  return accessibility_
      .copyParameterizedAttribute(element, axattr::stringForRange, AXTextRange{location, length})
      .as<std::string>();
}

std::optional<std::string> ContextService::axStringAttribute(const AXElement& element,
                                                             std::string_view name) {
  return accessibility_.copyAttribute(element, name).as<std::string>();
}

std::optional<ParsedURL> ContextService::axURLAttribute(const AXElement& element) {
  AXResult result = accessibility_.copyAttribute(element, axattr::url);
  if (auto url = result.as<AXURL>()) return parseURL(url->absoluteString);
  if (auto text = result.as<std::string>()) return parseURL(*text);
  return std::nullopt;
}

}  // namespace corvane::helper
