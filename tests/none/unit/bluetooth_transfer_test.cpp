// Writes to the recorder and the forwarding of its notifications.
#include "tests/none/unit/bluetooth_link_fixture.h"

namespace corvane::testing {
namespace {

using bluetooth::kPropertyWriteWithoutResponse;
using bluetooth::WriteType;

json writeLine(const char* hexText, std::int64_t id) {
  return {{"type", "write"}, {"hex", hexText}, {"id", id}};
}

class TransferTest : public LinkTest {
 protected:
  std::shared_ptr<FakePeripheral> device;

  // A ready link whose command characteristic has these properties.
  void linkWith(std::uint32_t txProperties, std::size_t layoutIndex = 0) {
    startQuietly();
    device = recorder("RiVesk_01", {recorderService(layoutIndex, txProperties)});
    linkUp(device);
  }
};

TEST_F(TransferTest, WritesAreRefusedWithoutAReadyLink) {
  startQuietly();
  request(writeLine("0a", 4));
  EXPECT_EQ(take(), std::vector<json>{writeResult(4, false, "non connecté")});

  // Connected, characteristics known, subscriptions not yet answered.
  device = recorder();
  device->autoAnswerSubscriptions = false;
  scanAndFind(device);
  take();
  request(writeLine("0a", 5));
  EXPECT_EQ(take(), std::vector<json>{writeResult(5, false, "non connecté")});
  EXPECT_TRUE(device->writes.empty());
}

TEST_F(TransferTest, WritesAfterTheLinkWasLostAreRefused) {
  linkWith(0);
  central->dropConnection(device, std::nullopt);
  ble.runUntilIdle();
  take();
  request(writeLine("0a", 9));
  EXPECT_EQ(take(), std::vector<json>{writeResult(9, false, "non connecté")});
  EXPECT_TRUE(device->writes.empty());
}

TEST_F(TransferTest, RequestFieldsDefaultToEmptyHexAndIdZero) {
  linkWith(kPropertyWriteWithoutResponse);
  struct Case {
    json line;
    Bytes written;
    std::int64_t id;
  };
  const Case cases[] = {
      {{{"type", "write"}, {"hex", "0a"}}, {0x0A}, 0},
      {{{"type", "write"}}, {}, 0},
      {{{"type", "write"}, {"hex", 10}, {"id", "7"}}, {}, 0},
      {{{"type", "write"}, {"hex", "0A0b"}, {"id", 7.0}}, {0x0A, 0x0B}, 7},
      {{{"type", "write"}, {"hex", ""}, {"id", -3}}, {}, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.dump());
    device->writes.clear();
    request(c.line);
    ASSERT_EQ(device->writes.size(), 1u);
    EXPECT_EQ(device->writes[0].value, c.written);
    EXPECT_EQ(take(), std::vector<json>{writeResult(c.id, true, std::nullopt)});
  }
}

TEST_F(TransferTest, InvalidHexIsRefusedLikeAMissingLinkAndWritesNothing) {
  linkWith(0);
  for (const char* text : {"abc", "0g", "0x0a", "0a 0b"}) {
    request(writeLine(text, 2));
    EXPECT_EQ(take(), std::vector<json>{writeResult(2, false, "non connecté")}) << text;
  }
  EXPECT_TRUE(device->writes.empty());
}

TEST_F(TransferTest, WritesWithoutResponseAreAnsweredAtOnceInOrder) {
  // Preferred whenever the property is there, also next to the write-with-response one.
  linkWith(kPropertyWriteWithoutResponse | 0x08);
  for (int id : {1, 2, 3}) request(writeLine("a1b2", id));
  EXPECT_EQ(take(), (std::vector<json>{writeResult(1, true, std::nullopt),
                                       writeResult(2, true, std::nullopt),
                                       writeResult(3, true, std::nullopt)}));
  ASSERT_EQ(device->writes.size(), 3u);
  for (const auto& w : device->writes) {
    EXPECT_EQ(w.type, WriteType::withoutResponse);
    EXPECT_EQ(w.characteristic, LAYOUTS[0].tx);
    EXPECT_EQ(w.value, (Bytes{0xA1, 0xB2}));
  }
}

TEST_F(TransferTest, WritesWithResponseAreAnsweredInOrderOfTheWrites) {
  linkWith(0x08, 1);
  request(writeLine("01", 7));
  request(writeLine("02", 7));
  request(writeLine("", 8));
  EXPECT_EQ(take(), std::vector<json>{});
  ASSERT_EQ(device->writes.size(), 3u);
  EXPECT_EQ(device->writes[0].type, WriteType::withResponse);
  EXPECT_EQ(device->writes[1].characteristic, LAYOUTS[1].tx);
  EXPECT_EQ(device->writes[2].value, Bytes{});  // a zero-length write goes out too
  device->answerWrite();
  device->answerWrite("Écriture non autorisée.");
  device->answerWrite();
  ble.runUntilIdle();
  EXPECT_EQ(take(), (std::vector<json>{writeResult(7, true, nullptr),
                                       writeResult(7, false, "Écriture non autorisée."),
                                       writeResult(8, true, nullptr)}));
  // An answer with nothing pending sends nothing.
  device->answerWrite();
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{});
}

TEST_F(TransferTest, NotificationsOnTheChannelsAreForwardedAsHex) {
  linkWith(0);
  const auto& layout = LAYOUTS[0];
  device->notify(layout.data, Bytes{0x01, 0xFF});
  device->notify(layout.proto, Bytes{});
  device->notify(*layout.online, Bytes{0xAB});
  device->notify(layout.data, Bytes{0x01, 0xFF});  // repeated values are not merged
  device->notify(layout.tx, Bytes{0x02});          // not a channel
  device->notify(BluetoothUUID(std::uint16_t{0x2A19}), Bytes{0x64});
  device->notify(layout.data, std::nullopt);  // no value
  ble.runUntilIdle();
  EXPECT_EQ(take(), (std::vector<json>{notifyEvent("data", "01ff"), notifyEvent("protocol", ""),
                                       notifyEvent("online", "ab"), notifyEvent("data", "01ff")}));
}

TEST_F(TransferTest, NotificationsAreForwardedOnceSubscribedBeforeTheLinkIsReady) {
  startQuietly();
  device = recorder();
  device->autoAnswerSubscriptions = false;
  scanAndFind(device);
  take();
  device->notify(LAYOUTS[0].proto, Bytes{0x42});
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{notifyEvent("protocol", "42")});
  device->answerSubscriptions();
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{connectedEvent("RiVesk_01", "long", 182)});
}

TEST_F(TransferTest, AfterALossNotificationsAreNoLongerForwarded) {
  linkWith(0);
  central->dropConnection(device, std::nullopt);
  ble.runUntilIdle();
  take();
  // A late report of the old device: the channels were cleared with the link.
  link->didUpdateValue(device, {1, LAYOUTS[0].data, 0}, Bytes{0x01}, std::nullopt);
  EXPECT_EQ(take(), std::vector<json>{});
}

TEST_F(TransferTest, AnAnswerFromAnEarlierConnectionIsNotCreditedToANewerWrite) {
  remember(kRecorderId);
  startQuietly();
  device = recorder();
  request({{"type", "arm"}});
  request(writeLine("01", 1));
  central->dropConnection(device, "perdu");
  ble.runUntilIdle();
  ASSERT_EQ(events.ofType("connected").size(), 2u) << "the same device did not reconnect";
  take();
  request(writeLine("02", 2));
  // The device answers the write of its first connection only now.
  device->answerWrite("réponse d'avant");
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{});
  device->answerWrite();
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{writeResult(2, true, nullptr)});
}

TEST_F(TransferTest, AVeryDeepRequestIsHandedOverWithoutCopy) {
  startQuietly();
  json deep = json::array();
  for (int level = 0; level < 300000; ++level) {
    json outer = json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  json line = writeLine("0a", 6);
  line["extra"] = std::move(deep);
  link->handle(std::move(line));
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{writeResult(6, false, "non connecté")});
}

}  // namespace
}  // namespace corvane::testing
