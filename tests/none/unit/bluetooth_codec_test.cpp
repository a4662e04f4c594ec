// Recorder recognition, the UUID value type, the hex codec, the request decoding and the event
// lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bluetooth/events.h"
#include "bluetooth/hex_codec.h"
#include "bluetooth/ipc.h"
#include "bluetooth/recognition.h"
#include "bluetooth/uuid.h"

namespace corvane::bluetooth {
namespace {

TEST(BluetoothUUID, ShortFormEqualsItsBaseExpansionAndPrintsCanonically) {
  auto shortForm = BluetoothUUID::parse("200a");
  auto longForm = BluetoothUUID::parse("0000200A-0000-1000-8000-00805f9b34fb");
  ASSERT_TRUE(shortForm && longForm);
  EXPECT_EQ(*shortForm, *longForm);
  EXPECT_EQ(*shortForm, BluetoothUUID(std::uint16_t{0x200A}));
  EXPECT_EQ(shortForm->text(), "0000200A-0000-1000-8000-00805F9B34FB");
  EXPECT_NE(*shortForm, *BluetoothUUID::parse("0000200A-0000-1000-8000-00805F9B34FC"));
  EXPECT_EQ(BluetoothUUID::parse("0011200a-2233-4455-6677-889912345678")->text(),
            "0011200A-2233-4455-6677-889912345678");
}

TEST(BluetoothUUID, MalformedTextsAreRejected) {
  for (const char* text :
       {"", "200", "200A0", "20 A", "xyz1", "0011200A22334455667788991234567800",
        "0011200A-2233-4455-6677-88991234567", "0011200A-2233-4455-6677_889912345678",
        "0011200G-2233-4455-6677-889912345678", "+011200A-2233-4455-6677-889912345678"})
    EXPECT_FALSE(BluetoothUUID::parse(text)) << text;
  // A device identifier is only ever the long form.
  EXPECT_FALSE(BluetoothUUID::parseLong("200A"));
}

TEST(Layouts, AreTheLongThenTheShortArrangement) {
  EXPECT_EQ(LAYOUTS[0].service.text(), "0011200A-2233-4455-6677-889912345678");
  ASSERT_TRUE(LAYOUTS[0].online);
  EXPECT_EQ(LAYOUTS[0].online->text(), "0011201A-2233-4455-6677-889912345678");
  EXPECT_EQ(LAYOUTS[0].tx.text(), "0011202A-2233-4455-6677-889912345678");
  EXPECT_EQ(LAYOUTS[0].proto.text(), "0011203A-2233-4455-6677-889912345678");
  EXPECT_EQ(LAYOUTS[0].data.text(), "0011204A-2233-4455-6677-889912345678");
  EXPECT_EQ(LAYOUTS[1].service, BluetoothUUID(std::uint16_t{0x200A}));
  EXPECT_FALSE(LAYOUTS[1].online);
  EXPECT_EQ(LAYOUTS[1].tx, BluetoothUUID(std::uint16_t{0x202A}));
  EXPECT_EQ(LAYOUTS[1].proto, BluetoothUUID(std::uint16_t{0x203A}));
  EXPECT_EQ(LAYOUTS[1].data, BluetoothUUID(std::uint16_t{0x204A}));
}

TEST(IsRecorder, ByName) {
  struct Case {
    const char* name;
    bool recorder;
  };
  const Case cases[] = {
      {"RiVesk_01", true},   {"RIVESK_X", true},   {"RiVesk_", true},          {"B12345678", true},
      {"A12345", true},      {"rivesk_01", false}, {"RiVesk", false},          {"A1234", false},
      {"A123456789", false}, {"a123456", false},   {"AB12345", false},         {"A123456\n", false},
      {" A123456", false},   {"", false},          {"Xrivesk_RiVesk_", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRecorder(std::string(c.name), {}), c.recorder) << c.name;
}

TEST(IsRecorder, ByAdvertisedServiceWhateverTheName) {
  auto advertised = *BluetoothUUID::parse("12345678-1234-5678-1234-56789abcdef0");
  auto other = BluetoothUUID(std::uint16_t{0x180F});
  EXPECT_TRUE(isRecorder(std::nullopt, {other, advertised}));
  EXPECT_TRUE(isRecorder(std::string("Headphones"), {advertised}));
  EXPECT_FALSE(isRecorder(std::nullopt, {other}));
  EXPECT_FALSE(isRecorder(std::nullopt, {}));
  // A layout's service in an advertisement does not mark a recorder.
  EXPECT_FALSE(isRecorder(std::string("Headphones"), {LAYOUTS[0].service, LAYOUTS[1].service}));
}

TEST(Hex, EncodesLowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(hex(Bytes{0x00, 0xAB, 0x0F}), "00ab0f");
  EXPECT_EQ(hex(Bytes{}), "");
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(bytes(fromHex, hex(all)), all);
}

TEST(Hex, DecodesPairsOrNothing) {
  struct Case {
    std::string text;
    std::optional<Bytes> expected;
  };
  const Case cases[] = {
      {"00ab0F", Bytes{0x00, 0xAB, 0x0F}},
      {"", Bytes{}},
      {"FF", Bytes{0xFF}},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"0a 0b", std::nullopt},
      {"0x0a", std::nullopt},
      {" 0a", std::nullopt},
      {"+a", std::nullopt},
      {"-0", std::nullopt},
      {"0a\n", std::nullopt},
      {std::string("0\0", 2), std::nullopt},
      {"0aé", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes(fromHex, c.text), c.expected) << c.text;
}

TEST(DecodeLine, TakesJsonObjectsOnlyWithoutNulBytesOrDeepNesting) {
  using namespace std::string_literals;
  const char* write = R"({"type":"write","hex":"0a","x":[[1]]})";
  EXPECT_EQ(IPC::decodeLine(write), nlohmann::json::parse(write));
  std::string deep = std::string(500000, '[') + std::string(500000, ']');
  for (std::string line :
       {""s, "[1]"s, "{\"type\":\"status\"}\0junk"s, "{\"type\":\"status\",\"x\":" + deep + "}"})
    EXPECT_FALSE(IPC::decodeLine(line)) << line.substr(0, 40);
}

// Each event's exact line: keys in order, nulls and absent fields as the host expects them.
TEST(EncodeEvent, EachEventHasItsLine) {
  struct Case {
    BluetoothEvent event;
    std::string line;
  };
  const std::vector<Case> cases = {
      {ev::Log{"prêt"}, R"({"message":"prêt","type":"log"})"},
      {ev::Status{"on", true, "RiVesk_01", true, false},
       R"({"armed":false,"bt":"on","connected":true,"known":true,"name":"RiVesk_01","type":"status"})"},
      {ev::Status{"off", false, std::nullopt, false, true},
       R"({"armed":true,"bt":"off","connected":false,"known":false,"name":null,"type":"status"})"},
      {ev::ScanResult{true, "ignored when found"}, R"({"found":true,"type":"scanResult"})"},
      {ev::ScanResult{false, "timeout"},
       R"({"found":false,"reason":"timeout","type":"scanResult"})"},
      {ev::Connected{std::nullopt, "short", 20},
       R"({"layout":"short","maxWrite":20,"name":null,"type":"connected"})"},
      {ev::Connected{"RiVesk_01", "long", 244},
       R"({"layout":"long","maxWrite":244,"name":"RiVesk_01","type":"connected"})"},
      {ev::Disconnected{"déconnecté"}, R"({"reason":"déconnecté","type":"disconnected"})"},
      {ev::Notify{"data", "0a1b"}, R"({"ch":"data","hex":"0a1b","type":"notify"})"},
      {ev::WriteResult{3, "non connecté"},
       R"({"error":"non connecté","id":3,"ok":false,"type":"writeResult"})"},
      {ev::WriteResult{4, std::nullopt}, R"({"error":null,"id":4,"ok":true,"type":"writeResult"})"},
      {ev::WriteResult{5, std::nullopt, /*answeredByDevice=*/false},
       R"({"id":5,"ok":true,"type":"writeResult"})"},
      {ev::WriteResult{6, "refusé", /*answeredByDevice=*/false},
       R"({"error":"refusé","id":6,"ok":false,"type":"writeResult"})"},
      // A device name that is not UTF-8 is repaired, not lost.
      {ev::Connected{std::string("a\xff"), "short", 20},
       R"({"layout":"short","maxWrite":20,"name":"a�","type":"connected"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeEvent(c.event), c.line);
}

}  // namespace
}  // namespace corvane::bluetooth
