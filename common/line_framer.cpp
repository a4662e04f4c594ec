#include "common/line_framer.h"

namespace corvane {

void LineFramer::push(std::string_view bytes, const LineHandler& onLine) {
  // Only the new bytes can hold a delimiter: the buffered tail has none.
  std::size_t searchFrom = buffer_.size();
  buffer_.append(bytes);
  std::size_t lineStart = 0;
  for (std::size_t end = buffer_.find('\n', searchFrom); end != std::string::npos;
       end = buffer_.find('\n', lineStart)) {
    onLine(std::string_view(buffer_).substr(lineStart, end - lineStart));
    lineStart = end + 1;
  }
  buffer_.erase(0, lineStart);
}

}  // namespace corvane
