// libFuzzer target: arbitrary standard-input bytes through the line framing and the request
// decoding, then the routing of every request that decodes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/line_framer.h"
#include "helper/core/commands.h"
#include "helper/core/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::LineFramer framer;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Feed in two reads so that lines split across reads are exercised too.
  std::size_t cut = size / 2;
  auto onLine = [](std::string_view line) {
    if (auto request = corvane::helper::decodeRequest(line)) {
      auto command = corvane::helper::route(*request);
      (void)command;
    }
  };
  framer.push(bytes.substr(0, cut), onLine);
  framer.push(bytes.substr(cut), onLine);
  return 0;
}
