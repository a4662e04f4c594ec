#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// Cuts a byte stream into lines. A line is the bytes before a 0x0A, which is the only
// delimiter; no other byte (carriage return, NUL) is touched. Bytes after the last 0x0A
// wait for a later `push`.
//
// A line longer than `maxLineBytes` is never held whole: once it passes the limit its bytes
// are discarded up to its 0x0A, and it is reported as one over-long line, in line order.
class LineFramer {
 public:
  using LineHandler = std::function<void(std::string_view line)>;
  using OverlongHandler = std::function<void()>;

  // Far above any real request (an 8 MB text, escaped), far below what would hurt.
  static constexpr std::size_t kMaxLineBytes = 32 * 1024 * 1024;

  explicit LineFramer(std::size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

  void push(std::string_view bytes, const LineHandler& onLine, const OverlongHandler& onOverlong);

  std::size_t pendingBytes() const { return buffer_.size(); }
  // Memory held for the pending line; given back after a large line ends.
  std::size_t reservedBytes() const { return buffer_.capacity(); }

 private:
  void append(std::string_view piece);
  void endLine(const LineHandler& onLine, const OverlongHandler& onOverlong);

  std::size_t maxLineBytes_;
  std::string buffer_;
  bool discarding_ = false;  // inside an over-long line, waiting for its 0x0A
};

}  // namespace corvane
