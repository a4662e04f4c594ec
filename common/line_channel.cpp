/*
 * Passes the reader's chunks through the framer to the line handlers, and serializes events.
 */
#include "common/line_channel.h"

#include <nlohmann/json.hpp>

namespace corvane {

LineChannel::LineChannel(int inputFd, int outputFd) : writer_(outputFd), reader_(inputFd) {}

LineChannel::~LineChannel() = default;

void LineChannel::start(LineHandler onLine, OverlongHandler onOverlong, EndHandler onEnd) {
  reader_.start([this, onLine = std::move(onLine), onOverlong = std::move(onOverlong)](
                    std::string_view chunk) { framer_.push(chunk, onLine, onOverlong); },
                std::move(onEnd));
}

std::string compactJson(const nlohmann::json& value) {
  // Indent -1 keeps the dump on one line, and breaks inside strings are escaped, so no 0x0A
  // reaches `write`.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane
