#include "platform/atspi/atspi_text.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "platform/atspi/atspi_names.h"
#include "platform/atspi/atspi_states.h"

namespace corvane::helper::atspi {
namespace {

// The object seen through one of its interfaces, released at the end of the scope.
template <class Interface>
class Iface {
 public:
  explicit Iface(Interface* pointer) : pointer_(pointer) {}
  ~Iface() {
    if (pointer_) g_object_unref(pointer_);
  }
  Iface(const Iface&) = delete;
  Iface& operator=(const Iface&) = delete;
  Interface* get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_;
};

struct Failure {
  GError* error = nullptr;
  std::int32_t own = axcode::success;  // a failure found here rather than by a call
  ~Failure() { g_clear_error(&error); }
  std::int32_t code() const { return error ? codeForError(error) : own; }
};

std::optional<std::string> rawText(AtspiText* text, gint start, gint end, Failure& failure) {
  gchar* chars = atspi_text_get_text(text, start, end, &failure.error);
  if (failure.error || !chars) {
    g_free(chars);
    return std::nullopt;
  }
  std::string result = chars;
  g_free(chars);
  return result;
}

// The text of a range as the user sees it.
std::optional<std::string> textOf(AtspiText* text, const TextAdapter& adapter, gint start, gint end,
                                  Failure& failure) {
  auto chars = rawText(text, start, end, failure);
  if (!chars || !adapter.astralFillers) return chars;
  bool afterAstral = false;
  if (start > 0 && g_utf8_get_char(chars->c_str()) == 0xFEFF) {
    auto previous = rawText(text, start - 1, start, failure);
    if (!previous) return std::nullopt;
    afterAstral = endsWithAstral(*previous);
  }
  return withoutFillers(*chars, afterAstral);
}

std::optional<gint> countOf(AtspiText* text, Failure& failure) {
  const gint count = atspi_text_get_character_count(text, &failure.error);
  if (failure.error || count < 0) return std::nullopt;
  return count;
}

// The whole text, by its count: some toolkits answer "" to the open range (0, -1).
std::optional<std::string> wholeText(AtspiText* text, const TextAdapter& adapter,
                                     Failure& failure) {
  auto count = countOf(text, failure);
  if (!count) return std::nullopt;
  return textOf(text, adapter, 0, *count, failure);
}

std::optional<gint> caretOf(AtspiText* text, Failure& failure) {
  const gint caret = atspi_text_get_caret_offset(text, &failure.error);
  if (failure.error || caret < 0) return std::nullopt;
  return caret;
}

// The selection as reported, corrected where the toolkit is known to misreport it and checked
// against the caret, which sits at one of its ends: a selection that does not meet the caret
// cannot be trusted to keep selected text out of what surrounds it.
std::optional<AXTextRange> checkedSelection(AtspiText* text, const TextAdapter& adapter, gint first,
                                            gint second, gint caret, Failure& failure) {
  std::int64_t start = std::min(first, second);
  std::int64_t end = std::max(first, second);
  const auto meetsCaret = [caret](std::int64_t a, std::int64_t b) {
    return caret == a || caret == b;
  };
  if (!meetsCaret(start, end) && adapter.selectionConvertedTwice) {
    auto before = rawText(text, 0, static_cast<gint>(end), failure);
    if (!before) return std::nullopt;
    auto fixedStart = undoSecondConversion(*before, start);
    auto fixedEnd = undoSecondConversion(*before, end);
    if (fixedStart && fixedEnd) {
      start = *fixedStart;
      end = *fixedEnd;
    }
  }
  if (!meetsCaret(start, end)) {
    failure.own = axcode::cannotComplete;
    return std::nullopt;
  }
  return AXTextRange{start, end - start};
}

// The selection, or the caret as an empty range.
std::optional<AXTextRange> selectionOf(AtspiText* text, const TextAdapter& adapter,
                                       Failure& failure) {
  const gint count = atspi_text_get_n_selections(text, &failure.error);
  if (failure.error) return std::nullopt;
  const auto caret = caretOf(text, failure);
  if (!caret) return std::nullopt;
  if (count > 0) {
    AtspiRange* range = atspi_text_get_selection(text, 0, &failure.error);
    if (failure.error || !range) return std::nullopt;
    const gint first = range->start_offset;
    const gint second = range->end_offset;
    g_free(range);
    if (first != second) return checkedSelection(text, adapter, first, second, *caret, failure);
  }
  return AXTextRange{*caret, 0};
}

constexpr std::string_view kEmbeddedObject = "\uFFFC";
constexpr int kMaxEmbeddingDepth = 16;

// The child an embedded-object character at `offset` of `object` stands for, with a reference
// of its own; null when there is none.
AtspiAccessible* embeddedAt(AtspiAccessible* object, gint offset) {
  Iface<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(object));
  if (!hypertext) return nullptr;
  GError* error = nullptr;
  const gint index = atspi_hypertext_get_link_index(hypertext.get(), offset, &error);
  if (error || index < 0) {
    g_clear_error(&error);
    return nullptr;
  }
  Iface<AtspiHyperlink> link(atspi_hypertext_get_link(hypertext.get(), index, &error));
  if (error || !link) {
    g_clear_error(&error);
    return nullptr;
  }
  AtspiAccessible* child = atspi_hyperlink_get_object(link.get(), 0, &error);
  g_clear_error(&error);
  return child;
}

// The object whose text holds the caret: where the caret sits on an embedded object (web
// editors put one per paragraph into the editing host's text), the object it stands for.
AtspiAccessible* caretHolder(AtspiAccessible* object) {
  g_object_ref(object);
  for (int depth = 0; depth < kMaxEmbeddingDepth; ++depth) {
    Iface<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text) break;
    Failure failure;
    const auto caret = caretOf(text.get(), failure);
    const auto at = caret ? rawText(text.get(), *caret, *caret + 1, failure) : std::nullopt;
    if (at != kEmbeddedObject) break;
    AtspiAccessible* child = embeddedAt(object, *caret);
    if (!child) break;
    g_object_unref(object);
    object = child;
  }
  return object;
}

// Text that still shows embedded objects is not the text the user sees.
bool showsPlaceholders(const std::string& text) {
  return text.find(kEmbeddedObject) != std::string::npos;
}

}  // namespace

AXResult textAttribute(AtspiAccessible* object, std::string_view attribute,
                       const TextAdapter& adapter) {
  const bool known = attribute == axattr::value || attribute == axattr::selectedText ||
                     attribute == axattr::selectedTextRange ||
                     attribute == axattr::numberOfCharacters;
  if (!known) return {axcode::attributeUnsupported, {}};
  Iface<AtspiAccessible> holder(caretHolder(object));
  Iface<AtspiText> text(atspi_accessible_get_text_iface(holder.get()));
  if (!text) return {axcode::attributeUnsupported, {}};
  Failure failure;
  if (attribute == axattr::numberOfCharacters) {
    auto count = countOf(text.get(), failure);
    if (!count) return {failure.code(), {}};
    return {axcode::success, static_cast<double>(*count)};
  }
  if (attribute == axattr::value) {
    auto all = wholeText(text.get(), adapter, failure);
    if (!all) return {failure.code(), {}};
    if (showsPlaceholders(*all)) return {axcode::cannotComplete, {}};
    return {axcode::success, std::move(*all)};
  }
  auto selection = selectionOf(text.get(), adapter, failure);
  if (!selection) return {failure.code(), {}};
  if (attribute == axattr::selectedTextRange) return {axcode::success, *selection};
  if (selection->length == 0) return {axcode::success, std::string()};
  auto selected = textOf(text.get(), adapter, static_cast<gint>(selection->location),
                         static_cast<gint>(selection->location + selection->length), failure);
  if (!selected) return {failure.code(), {}};
  if (showsPlaceholders(*selected)) return {axcode::cannotComplete, {}};
  return {axcode::success, std::move(*selected)};
}

std::vector<std::string> textAttributeNames(AtspiAccessible* object) {
  Iface<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return {};
  return {axattr::value, axattr::selectedText, axattr::selectedTextRange,
          axattr::numberOfCharacters};
}

AXResult stringForRange(AtspiAccessible* object, AXTextRange range, const TextAdapter& adapter) {
  Iface<AtspiAccessible> holder(caretHolder(object));
  Iface<AtspiText> text(atspi_accessible_get_text_iface(holder.get()));
  if (!text) return {axcode::attributeUnsupported, {}};
  if (range.location < 0 || range.length < 0) return {axcode::illegalArgument, {}};
  if (range.length == 0) return {axcode::success, std::string()};
  const std::int64_t end = range.location + range.length;
  if (end > G_MAXINT) return {axcode::illegalArgument, {}};
  Failure failure;
  auto chars = textOf(text.get(), adapter, static_cast<gint>(range.location),
                      static_cast<gint>(end), failure);
  if (!chars) return {failure.code(), {}};
  // Toolkits cut a range that runs past the end; such a range is not the text asked for.
  if (lengthIn(*chars, adapter.unit) != range.length) return {axcode::illegalArgument, {}};
  if (showsPlaceholders(*chars)) return {axcode::cannotComplete, {}};
  return {axcode::success, std::move(*chars)};
}

bool isTextEditable(AtspiAccessible* object) {
  Iface<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
  if (!editable) return false;
  const auto states = LiveStates::read(object);
  return states && states->has(ATSPI_STATE_EDITABLE) && !states->has(ATSPI_STATE_DEFUNCT);
}

namespace {

// One direct write: the text before it, and the user's selection and caret to put back.
struct Write {
  AtspiText* text;
  AtspiEditableText* editable;
  const TextAdapter& adapter;
  std::string original;
  AXTextRange selection;
  gint caret;
};

gint insertLength(const std::string& utf8, const TextAdapter& adapter) {
  if (adapter.insertLength == InsertLength::utf16)
    return static_cast<gint>(lengthIn(utf8, TextUnit::utf16));
  return static_cast<gint>(utf8.size());
}

bool insert(const Write& write, gint at, const std::string& utf8) {
  GError* error = nullptr;
  const bool done = atspi_editable_text_insert_text(write.editable, at, utf8.c_str(),
                                                    insertLength(utf8, write.adapter), &error);
  g_clear_error(&error);
  return done;
}

bool remove(const Write& write, gint start, gint end) {
  if (end <= start) return true;
  GError* error = nullptr;
  const bool done = atspi_editable_text_delete_text(write.editable, start, end, &error);
  g_clear_error(&error);
  return done;
}

// Bytes the two texts share at their start and, after that, at their end, on character
// boundaries.
std::pair<std::size_t, std::size_t> commonEnds(std::string_view a, std::string_view b) {
  const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  while (head > 0 && head < a.size() && continuation(a[head])) --head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  while (tail > 0 && continuation(a[a.size() - tail])) --tail;
  return {head, tail};
}

// Puts the user's text back as it was (only the part that differs), then the selection and
// the caret.
void rollBack(const Write& write, std::string_view now) {
  const TextUnit unit = write.adapter.unit;
  const std::string_view original = write.original;
  if (now != original) {
    const auto [head, tail] = commonEnds(now, original);
    const auto at = static_cast<gint>(lengthIn(now.substr(0, head), unit));
    remove(write, at,
           at + static_cast<gint>(lengthIn(now.substr(head, now.size() - head - tail), unit)));
    const std::string middle(original.substr(head, original.size() - head - tail));
    if (!middle.empty()) insert(write, at, middle);
  }
  GError* error = nullptr;
  if (write.selection.length > 0) {
    atspi_text_set_selection(write.text, 0, static_cast<gint>(write.selection.location),
                             static_cast<gint>(write.selection.location + write.selection.length),
                             &error);
  } else {
    atspi_text_set_caret_offset(write.text, write.caret, &error);
  }
  g_clear_error(&error);
}

}  // namespace

std::int32_t replaceSelectedText(AtspiAccessible* object, const std::string& utf8,
                                 const TextAdapter& adapter) {
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr))
    return axcode::illegalArgument;
  if (!adapter.directWrite) return axcode::attributeUnsupported;
  Iface<AtspiText> text(atspi_accessible_get_text_iface(object));
  Iface<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
  if (!text || !editable) return axcode::attributeUnsupported;
  Failure failure;
  auto original = wholeText(text.get(), adapter, failure);
  auto selection = original ? selectionOf(text.get(), adapter, failure) : std::nullopt;
  auto caret = selection ? caretOf(text.get(), failure) : std::nullopt;
  if (!caret) return failure.code();
  const Write write{text.get(), editable.get(), adapter, std::move(*original), *selection, *caret};
  const auto start = static_cast<gint>(selection->location);
  const auto end = static_cast<gint>(selection->location + selection->length);
  const auto head = byteOffset(write.original, start, adapter.unit);
  const auto tail = byteOffset(write.original, end, adapter.unit);
  if (!head || !tail) return axcode::failure;
  const std::string expected =
      write.original.substr(0, *head) + utf8 + write.original.substr(*tail);

  const bool written = remove(write, start, end) && insert(write, start, utf8);
  auto now = wholeText(text.get(), adapter, failure);
  if (written && now == expected) {
    atspi_text_set_caret_offset(text.get(), start + static_cast<gint>(lengthIn(utf8, adapter.unit)),
                                nullptr);
    return axcode::success;
  }
  // Refused, partly done or done otherwise: the caller's fallback starts from the user's state.
  rollBack(write, now.value_or(written ? expected : write.original));
  return axcode::failure;
}

std::optional<std::string> documentAddress(AtspiAccessible* object) {
  Iface<AtspiDocument> document(atspi_accessible_get_document_iface(object));
  if (!document) return std::nullopt;
  for (const std::string& key : documentAddressKeys()) {
    GError* error = nullptr;
    gchar* value = atspi_document_get_document_attribute_value(
        document.get(), const_cast<gchar*>(key.c_str()), &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    std::string address = value ? value : "";
    g_free(value);
    if (failed) return std::nullopt;
    if (!address.empty()) return address;
  }
  return std::nullopt;
}

}  // namespace corvane::helper::atspi
