#pragma once

#include <string>
#include <string_view>

namespace corvane::helper {

// The stretch of text that differs between two versions of a value, widened to whole words:
// `before` from the first version, `after` from the second, both starting at the same
// character.
struct EditSpan {
  std::string before;
  std::string after;

  bool operator==(const EditSpan&) const = default;
};

// Compares user-perceived characters under canonical equivalence; words end at whitespace.
// Identical leading and trailing bytes are skipped in bulk, so the cost beyond two byte
// comparisons is in the size of the change, not of the texts.
EditSpan changedSpan(std::string_view baseline, std::string_view latest);

}  // namespace corvane::helper
