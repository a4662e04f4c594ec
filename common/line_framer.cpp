#include "common/line_framer.h"

namespace corvane {
namespace {

// A buffer that grew past this for one line is released once the line ends.
constexpr std::size_t kKeptCapacity = 64 * 1024;

}  // namespace

void LineFramer::push(std::string_view bytes, const LineHandler& onLine,
                      const OverlongHandler& onOverlong) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (end != std::string_view::npos && buffer_.empty() && !discarding_ &&
        piece.size() <= maxLineBytes_) {
      onLine(piece);  // a whole line inside this chunk needs no copy
    } else {
      append(piece);
      if (end == std::string_view::npos) return;
      endLine(onLine, onOverlong);
    }
    bytes.remove_prefix(end + 1);
  }
}

void LineFramer::append(std::string_view piece) {
  if (discarding_) return;
  if (piece.size() > maxLineBytes_ - buffer_.size()) {
    std::string().swap(buffer_);
    discarding_ = true;
    return;
  }
  buffer_.append(piece);
}

void LineFramer::endLine(const LineHandler& onLine, const OverlongHandler& onOverlong) {
  if (discarding_) {
    discarding_ = false;
    onOverlong();
  } else {
    onLine(buffer_);
  }
  if (buffer_.capacity() > kKeptCapacity)
    std::string().swap(buffer_);
  else
    buffer_.clear();
}

}  // namespace corvane
