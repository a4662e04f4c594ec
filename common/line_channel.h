#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/input_reader.h"
#include "common/line_framer.h"
#include "common/line_writer.h"

namespace corvane {

// The transport both programs share: lines in from one descriptor, read and cut on the reader
// thread; lines out to another, written in order by the writer thread. What a line means is
// the owner's business.
class LineChannel {
 public:
  using LineHandler = std::function<void(std::string_view line)>;
  using OverlongHandler = std::function<void()>;
  using EndHandler = std::function<void()>;

  // How long an exiting program waits for its queued events to be written.
  static constexpr std::chrono::milliseconds kExitFlushBudget{2000};

  LineChannel(int inputFd, int outputFd);
  // Stops reading and writes what is queued. Never closes either descriptor.
  ~LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // Starts reading. `onLine` gets every complete line, `onOverlong` each line too long to be
  // kept (see `LineFramer`), `onEnd` the end of input; all on the reader thread, one call at
  // a time, in line order. Call once.
  void start(LineHandler onLine, OverlongHandler onOverlong, EndHandler onEnd);
  // Thread-safe; never blocks on the pipe. `line` must not contain 0x0A. See `LineWriter`
  // for the kinds of lines and the overflow notice.
  void write(std::string line, LineKind kind = LineKind::ordinary) {
    writer_.write(std::move(line), kind);
  }
  void setOverflowNotice(std::string line) { writer_.setOverflowNotice(std::move(line)); }
  // Waits, at most `budget`, until every line written before the call is out.
  bool flush(std::chrono::milliseconds budget) { return writer_.flush(budget); }

 private:
  LineFramer framer_;  // reader thread only
  LineWriter writer_;
  InputReader reader_;  // last: its thread stops before the members it uses go away
};

// Compact JSON text of one event line. Text that is not valid UTF-8 is repaired with U+FFFD
// rather than losing the event.
std::string compactJson(const nlohmann::json& value);

}  // namespace corvane
