// libFuzzer target: arbitrary standard-input bytes through the line framing (with a small line
// cap, so that over-long lines are reached) and the request decoding, then the routing of every
// request that decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/line_framer.h"
#include "helper/core/commands.h"
#include "helper/protocol/protocol.h"

namespace {
constexpr std::size_t kFuzzLineCap = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::LineFramer framer(kFuzzLineCap);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Feed in two reads so that lines split across reads are exercised too.
  std::size_t cut = size / 2;
  auto onLine = [](std::string_view line) {
    if (auto request = corvane::helper::decodeRequest(line)) {
      auto command = corvane::helper::route(*request);
      (void)command;
    }
    if (line.size() > kFuzzLineCap) std::abort();
  };
  auto onOverlong = [] {};
  framer.push(bytes.substr(0, cut), onLine, onOverlong);
  framer.push(bytes.substr(cut), onLine, onOverlong);
  if (framer.pendingBytes() > kFuzzLineCap) std::abort();
  return 0;
}
