// libFuzzer target for the bluetooth program: arbitrary bytes as hex text through
// `bytes(fromHex)` (checked against `hex`), then as standard input through the line framing
// (with a small line cap, so that over-long lines are reached), the request decoding and every
// request handled by a link that has a ready recorder.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bluetooth/hex_codec.h"
#include "bluetooth/ipc.h"
#include "bluetooth/link.h"
#include "common/line_framer.h"
#include "tests/support/fake_central.h"
#include "tests/support/manual_loop.h"
#include "tests/support/memory_defaults_store.h"

namespace {

using namespace corvane;

// Serialises every event as the channel does, and writes it nowhere.
class EncodingSink final : public bluetooth::EventSink {
 public:
  void send(const bluetooth::BluetoothEvent& event) override {
    if (bluetooth::encodeEvent(event).find('\n') != std::string::npos) std::abort();
  }
};

void checkHex(std::string_view text) {
  auto decoded = bluetooth::bytes(bluetooth::fromHex, text);
  if (!decoded) return;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (bluetooth::hex(*decoded) != lower) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  checkHex(input);

  testing::ManualLoop ble;
  testing::MemoryDefaultsStore defaults;
  EncodingSink events;
  testing::FakeCentral* central = nullptr;
  bluetooth::Link link(ble,
                       testing::FakeCentral::factory(central, bluetooth::CentralState::poweredOn),
                       defaults, events);
  ble.runUntilIdle();
  const auto& layout = bluetooth::LAYOUTS[0];
  auto device = central->addPeripheral(
      *bluetooth::BluetoothUUID::parse("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"), "RiVesk_01",
      {{layout.service,
        {{layout.tx, 0}, {layout.proto, 0x10}, {layout.data, 0x10}, {*layout.online, 0x10}}}});
  link.handle(nlohmann::json{{"type", "scan"}});
  ble.runUntilIdle();
  central->advertise(device, {{}, "RiVesk_01"});
  ble.runUntilIdle();

  // Feed in two reads so that lines split across reads are exercised too.
  constexpr std::size_t kFuzzLineCap = 4096;
  LineFramer framer(kFuzzLineCap);
  auto onLine = [&](std::string_view line) {
    if (line.size() > kFuzzLineCap) std::abort();
    if (auto request = bluetooth::IPC::decodeLine(line)) link.handle(std::move(*request));
  };
  auto onOverlong = [] {};
  std::size_t cut = size / 2;
  framer.push(input.substr(0, cut), onLine, onOverlong);
  framer.push(input.substr(cut), onLine, onOverlong);
  ble.advance(20);  // scan deadlines
  device->answerWrite();
  ble.runUntilIdle();
  return 0;
}
