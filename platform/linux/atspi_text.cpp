/*
 * Reads text, selection and document address through an object's AT-SPI interfaces, and replaces
 * the selection by a delete followed by an insert. The functions first fetch the interface they
 * need, held by a scope guard, and a missing one ends the call early. Calls that can fail write
 * into one shared error slot, which is turned into the result code. Replacement trusts character
 * counts taken between its steps, not only the success of the calls.
 */
#include "platform/linux/atspi_text.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/atspi_names.h"
#include "platform/linux/atspi_states.h"

namespace corvane::helper::linuxdesktop {
namespace {

// The object seen through one of its interfaces, released at the end of the scope.
template <class Interface>
class Iface {
 public:
  // Takes over the caller's reference without adding one; null is allowed and means the object
  // lacks the interface.
  explicit Iface(Interface* pointer) : pointer_(pointer) {}
  ~Iface() {
    if (pointer_) g_object_unref(pointer_);
  }
  // A copy would release the same reference twice.
  Iface(const Iface&) = delete;
  Iface& operator=(const Iface&) = delete;
  Interface* get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_;
};

// One error slot serves several calls in a row. GLib wants it null at the start of each call, so
// after a failure the user must return or clear it first.
struct Failure {
  GError* error = nullptr;
  ~Failure() { g_clear_error(&error); }
  std::int32_t code() const { return codeForError(error); }
};

// Offsets count characters, and an end of -1 reads to the end of the text. The GLib buffer is
// copied and freed here on both paths.
std::optional<std::string> textOf(AtspiText* text, gint start, gint end, Failure& failure) {
  gchar* chars = atspi_text_get_text(text, start, end, &failure.error);
  if (failure.error || !chars) {
    g_free(chars);
    return std::nullopt;
  }
  std::string result = chars;
  g_free(chars);
  return result;
}

// The selection, or the caret as an empty range.
std::optional<AXTextRange> selectionOf(AtspiText* text, Failure& failure) {
  const gint count = atspi_text_get_n_selections(text, &failure.error);
  if (failure.error) return std::nullopt;
  // Only the first selection is used; further ones are ignored.
  if (count > 0) {
    AtspiRange* range = atspi_text_get_selection(text, 0, &failure.error);
    if (failure.error || !range) return std::nullopt;
    // The two offsets may come in either order: 9 and 4 give location 4, length 5.
    AXTextRange result{std::min(range->start_offset, range->end_offset),
                       std::abs(range->end_offset - range->start_offset)};
    g_free(range);
    return result;
  }
  const gint caret = atspi_text_get_caret_offset(text, &failure.error);
  if (failure.error || caret < 0) return std::nullopt;
  return AXTextRange{caret, 0};
}

std::optional<gint> countOf(AtspiText* text, Failure& failure) {
  const gint count = atspi_text_get_character_count(text, &failure.error);
  if (failure.error || count < 0) return std::nullopt;
  return count;
}

}  // namespace

// The name is checked before the object is asked anything, so an unknown attribute costs no call
// to the application.
AXResult textAttribute(AtspiAccessible* object, std::string_view attribute) {
  const bool known = attribute == axattr::value || attribute == axattr::selectedText ||
                     attribute == axattr::selectedTextRange ||
                     attribute == axattr::numberOfCharacters;
  if (!known) return {axcode::attributeUnsupported, {}};
  Iface<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return {axcode::attributeUnsupported, {}};
  Failure failure;
  if (attribute == axattr::numberOfCharacters) {
    auto count = countOf(text.get(), failure);
    if (!count) return {failure.code(), {}};
    return {axcode::success, static_cast<double>(*count)};
  }
  if (attribute == axattr::value) {
    auto all = textOf(text.get(), 0, -1, failure);
    if (!all) return {failure.code(), {}};
    return {axcode::success, std::move(*all)};
  }
  auto selection = selectionOf(text.get(), failure);
  if (!selection) return {failure.code(), {}};
  if (attribute == axattr::selectedTextRange) return {axcode::success, *selection};
  // A bare caret has length 0 and gives an empty string as a success, with no further call.
  if (selection->length == 0) return {axcode::success, std::string()};
  auto selected = textOf(text.get(), static_cast<gint>(selection->location),
                         static_cast<gint>(selection->location + selection->length), failure);
  if (!selected) return {failure.code(), {}};
  return {axcode::success, std::move(*selected)};
}

std::vector<std::string> textAttributeNames(AtspiAccessible* object) {
  Iface<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return {};
  return {axattr::value, axattr::selectedText, axattr::selectedTextRange,
          axattr::numberOfCharacters};
}

AXResult stringForRange(AtspiAccessible* object, AXTextRange range) {
  Iface<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return {axcode::attributeUnsupported, {}};
  if (range.location < 0 || range.length < 0) return {axcode::illegalArgument, {}};
  if (range.length == 0) return {axcode::success, std::string()};
  // Added in 64 bits and compared with the largest gint before the casts below, which would
  // otherwise cut off a large offset.
  const std::int64_t end = range.location + range.length;
  if (end > G_MAXINT) return {axcode::illegalArgument, {}};
  Failure failure;
  auto chars =
      textOf(text.get(), static_cast<gint>(range.location), static_cast<gint>(end), failure);
  if (!chars) return {failure.code(), {}};
  // Toolkits cut a range that runs past the end; such a range is not the text asked for.
  if (g_utf8_strlen(chars->data(), static_cast<gssize>(chars->size())) != range.length)
    return {axcode::illegalArgument, {}};
  return {axcode::success, std::move(*chars)};
}

// The interface alone is not enough: the object must also report itself editable at this moment
// and not be defunct. Unreadable states count as not editable.
bool isTextEditable(AtspiAccessible* object) {
  Iface<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
  if (!editable) return false;
  const auto states = LiveStates::read(object);
  return states && states->has(ATSPI_STATE_EDITABLE) && !states->has(ATSPI_STATE_DEFUNCT);
}

std::int32_t replaceSelectedText(AtspiAccessible* object, const std::string& utf8) {
  // Must come first: the character count below is only defined for valid UTF-8.
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr))
    return axcode::illegalArgument;
  Iface<AtspiText> text(atspi_accessible_get_text_iface(object));
  Iface<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
  if (!text || !editable) return axcode::attributeUnsupported;
  Failure failure;
  auto selection = selectionOf(text.get(), failure);
  // The count is asked only after the selection was read, so the error slot still holds the first
  // failure.
  auto before = selection ? countOf(text.get(), failure) : std::nullopt;
  if (!selection || !before) return failure.code();
  const auto start = static_cast<gint>(selection->location);
  const auto end = static_cast<gint>(selection->location + selection->length);
  // Counted in characters, to compare with the object's own count, whereas the insert takes its
  // length in bytes: "é" is one character but two bytes.
  const auto added =
      static_cast<gint>(g_utf8_strlen(utf8.data(), static_cast<gssize>(utf8.size())));

  // The selected text is read before it is deleted, because it is the only copy from which a
  // failed insert can be undone. If it can't be read, nothing is changed.
  std::optional<std::string> removed;
  if (end > start) {
    removed = textOf(text.get(), start, end, failure);
    if (!removed) return failure.code();
    atspi_editable_text_delete_text(editable.get(), start, end, &failure.error);
    if (failure.error || countOf(text.get(), failure) != *before - (end - start)) {
      // Nothing was deleted, or something else was: leave it to the caller's fallback.
      return failure.error ? failure.code() : axcode::failure;
    }
  }
  // The count expected once the selection is gone. With 20 characters and 4 to 9 selected, base is
  // 15; inserting 3 characters must then give 18.
  const gint base = *before - (end - start);
  atspi_editable_text_insert_text(editable.get(), start, utf8.c_str(),
                                  static_cast<gint>(utf8.size()), &failure.error);
  const std::int32_t insertCode = failure.error ? failure.code() : axcode::success;
  // The insert's code is already saved, and the slot must be empty for the count that follows.
  g_clear_error(&failure.error);
  const auto after = countOf(text.get(), failure);
  // A count that could not be read compares unequal, so an insert that can't be confirmed is
  // treated as failed.
  if (insertCode == axcode::success && after == base + added) {
    atspi_text_set_caret_offset(text.get(), start + added, nullptr);
    return axcode::success;
  }
  // The insert was refused, or went in partly: take out what went in, put back what the user
  // had selected, and select it again.
  g_clear_error(&failure.error);
  // The surplus over base is taken as what went in. With base 15 and a count of 17, the two
  // characters from start onwards are removed.
  if (after && *after > base)
    atspi_editable_text_delete_text(editable.get(), start, start + (*after - base), nullptr);
  // The old text goes back at the same start, so the original offsets select it again. With only a
  // caret there was nothing removed and nothing to put back.
  if (removed) {
    atspi_editable_text_insert_text(editable.get(), start, removed->c_str(),
                                    static_cast<gint>(removed->size()), nullptr);
    atspi_text_set_selection(text.get(), 0, start, end, nullptr);
  }
  // An insert that reported success but left the wrong count is still reported as a failure.
  return insertCode == axcode::success ? axcode::failure : insertCode;
}

// The keys are tried in order and the first non-empty value wins. A missing or empty value moves
// on to the next key, but an error ends the search.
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

}  // namespace corvane::helper::linuxdesktop
