#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// Cuts a byte stream into lines. A line is the bytes before a 0x0A, which is the only
// delimiter; no other byte (carriage return, NUL) is touched. Bytes after the last 0x0A
// wait for a later `push`.
class LineFramer {
 public:
  using LineHandler = std::function<void(std::string_view line)>;

  void push(std::string_view bytes, const LineHandler& onLine);
  std::size_t pendingBytes() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

}  // namespace corvane
