// Thread labels fitted to the length a system allows for a thread name.
#include "helper/keyboard/event_tap.h"

namespace corvane::helper {

// The last parts say what the thread does; the leading reverse-domain parts only whose it is.
std::string fitThreadName(std::string_view label, std::size_t maxBytes) {
  if (label.size() <= maxBytes) return std::string(label);
  std::size_t start = label.size();  // the longest dot-separated tail that fits
  for (std::size_t pos = label.size(); pos-- > 0;) {
    if (label[pos] != '.') continue;
    if (label.size() - (pos + 1) > maxBytes) break;
    start = pos + 1;
  }
  if (start < label.size()) return std::string(label.substr(start));
  std::size_t lastDot = label.rfind('.');
  std::size_t lastPart = lastDot == std::string_view::npos ? 0 : lastDot + 1;
  return std::string(label.substr(lastPart, maxBytes));
}

}  // namespace corvane::helper
