// The connection lifecycle of the link against a fake central, in virtual time.
#include <cstdlib>
#include <filesystem>

#include "bluetooth/file_defaults_store.h"
#include "tests/none/unit/bluetooth_link_fixture.h"

namespace corvane::testing {
namespace {

using bluetooth::PeripheralState;

// Drives the link with JSON requests and a fake central's reports, then compares the exact ordered
// list of events it sends. A test usually fills the stored defaults first, starts the link in a
// chosen power state, sends requests, moves the fake radio or the virtual clock, and takes the
// events. Taking empties the record, so a later empty take proves that nothing more was said.
// Changes made on the central reach the link through the BLE loop, so the loop has to run before
// the events are checked. The restart test builds its own loop, store and link, because it needs
// two lifetimes over one directory.
const json kScan = {{"type", "scan"}};
const json kArm = {{"type", "arm"}};
const std::string kPendingKnown = "connexion en attente sur l'appareil connu";
const std::string kFound = "enregistreur trouvé par scan : ";

TEST_F(LinkTest, FirstPowerReportSendsStatus) {
  remember(kRecorderId);
  start(CentralState::poweredOn);
  // The arguments follow the event's fields: power word, connected, name, known, armed. Known is
  // already true from the stored identifier alone, while the name stays null because no device is
  // tracked yet.
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", false, nullptr, true, false)});
}

TEST_F(LinkTest, ScanWithoutPowerAnswersWithTheStateWord) {
  struct Case {
    CentralState state;
    const char* word;
  };
  // A resetting radio has no word of its own and reads "unknown", the same as a state not yet
  // reported.
  for (auto [state, word] :
       {Case{CentralState::poweredOff, "off"}, Case{CentralState::resetting, "unknown"},
        Case{CentralState::unknown, "unknown"}, Case{CentralState::unsupported, "unsupported"},
        Case{CentralState::unauthorized, "unauthorized"}}) {
    SCOPED_TRACE(word);
    startQuietly(state);
    request(kScan);
    EXPECT_EQ(take(), std::vector<json>{scanResult(false, word)});
    EXPECT_EQ(central->scanStarts, 0);
    // No deadline may stay behind after the refusal, or the host would get a second scanResult for
    // the same request.
    EXPECT_FALSE(ble.hasScheduled());
  }
}

TEST_F(LinkTest, ScanTimesOutOnceAtItsBudget) {
  startQuietly();
  request({{"type", "scan"}, {"budgetMs", 500}});
  EXPECT_TRUE(central->scanning());
  // One entry per scan started: there was a single start, and it did not ask for repeated reports
  // of the same device.
  EXPECT_EQ(central->scanDuplicates, std::vector<bool>{false});
  // The budget is exact: silence at 499 ms, the timeout at 500 ms.
  ble.advance(0.499);
  EXPECT_EQ(take(), std::vector<json>{});
  ble.advance(0.001);
  EXPECT_EQ(take(), std::vector<json>{scanResult(false, "timeout")});
  EXPECT_FALSE(central->scanning());
  // A long wait afterwards shows that the deadline fires once and is not rearmed.
  ble.advance(60);
  EXPECT_EQ(take(), std::vector<json>{});
}

TEST_F(LinkTest, BudgetDefaultsTo10SecondsUnlessAnIntegerIsGiven) {
  struct Case {
    json line;
    double seconds;
  };
  // What counts is an integer value, not how it is written: 1500.0 is whole and gives 1.5 s, while
  // 2.5 is not and falls back to 10 s. 1e30 is whole but too large for a 64-bit integer, so it
  // falls back too, as do strings, null and booleans.
  const Case cases[] = {
      {kScan, 10.0},
      {{{"type", "scan"}, {"budgetMs", "500"}}, 10.0},
      {{{"type", "scan"}, {"budgetMs", nullptr}}, 10.0},
      {{{"type", "scan"}, {"budgetMs", 2.5}}, 10.0},
      {{{"type", "scan"}, {"budgetMs", true}}, 10.0},
      {{{"type", "scan"}, {"budgetMs", 1e30}}, 10.0},
      {{{"type", "scan"}, {"budgetMs", 1500.0}}, 1.5},
      {{{"type", "scan"}, {"budgetMs", 250}}, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.dump());
    startQuietly();
    double started = ble.elapsed();
    request(c.line);
    // Running the next scheduled task moves the virtual clock to its due time, so the elapsed
    // difference is the budget the link chose. The default case therefore costs no real waiting.
    ASSERT_TRUE(ble.runNext());
    EXPECT_NEAR(ble.elapsed() - started, c.seconds, 1e-9);
    EXPECT_EQ(take(), std::vector<json>{scanResult(false, "timeout")});
  }
}

TEST_F(LinkTest, ASecondScanRestartsTheBudgetAndOnlyItsDeadlineReports) {
  startQuietly();
  request({{"type", "scan"}, {"budgetMs", 1000}});
  ble.advance(0.6);
  request({{"type", "scan"}, {"budgetMs", 1000}});
  // The first deadline was due at 1.0 s and the second request, made at 0.6 s, moves it to 1.6 s.
  // At 1.1 s the old deadline has passed in silence; the one timeout comes at 1.6 s.
  ble.advance(0.5);
  EXPECT_EQ(take(), std::vector<json>{});
  EXPECT_TRUE(central->scanning());
  ble.advance(0.5);
  EXPECT_EQ(take(), std::vector<json>{scanResult(false, "timeout")});
  EXPECT_EQ(central->scanStarts, 2);
}

TEST_F(LinkTest, ABudgetOfZeroOrLessEndsTheScanAtOnce) {
  for (int budget : {0, -5000}) {
    startQuietly();
    // A negative budget behaves like zero: the timeout is already due and is reported while the
    // request is served, with the clock still at 0.
    request({{"type", "scan"}, {"budgetMs", budget}});
    EXPECT_EQ(take(), std::vector<json>{scanResult(false, "timeout")}) << budget;
    EXPECT_FALSE(central->scanning());
    EXPECT_EQ(ble.elapsed(), 0);
  }
}

TEST_F(LinkTest, ScanWithAReadyLinkCountsItAsFound) {
  startQuietly();
  // Linking up goes through a scan of its own and consumes the events of that setup, so the record
  // is empty before the request under test.
  linkUp(recorder());
  request(kScan);
  // The answer comes at once and without using the radio, since the recorder is already there.
  EXPECT_EQ(take(), std::vector<json>{scanResult(true)});
  EXPECT_EQ(central->scanStarts, 1);  // only the scan that found it
}

TEST_F(LinkTest, AScanThatFindsARecorderSetsItUpAndRemembersIt) {
  startQuietly();
  auto device = recorder("RiVesk_01");
  device->maxWrite = 244;
  scanAndFind(device);
  // The last field of the connected event is the device's own write limit, 244 here instead of the
  // 182 that the other tests see from the fake's default.
  EXPECT_EQ(take(), (std::vector<json>{logEvent(kFound + "RiVesk_01"),
                                       connectedEvent("RiVesk_01", "long", 244)}));
  EXPECT_FALSE(central->scanning());
  // The identifier is stored under this key once the link is ready, as upper-case UUID text.
  EXPECT_EQ(defaults.values.at("knownRecorder"), "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
  const auto& layout = LAYOUTS[0];
  // Both layouts' services are asked for in a single request; the layout is picked from what the
  // device answers.
  EXPECT_EQ(device->serviceRequests,
            (std::vector<std::vector<BluetoothUUID>>{{LAYOUTS[0].service, LAYOUTS[1].service}}));
  // The online characteristic is optional in a layout. The long one has it, which is why it can be
  // dereferenced here; the short one goes without.
  EXPECT_EQ(device->characteristicRequests,
            (std::vector<std::vector<BluetoothUUID>>{
                {layout.tx, layout.proto, layout.data, *layout.online}}));
  // The command characteristic is missing from this list: it is written to, so only the other
  // three are subscribed, in layout order.
  EXPECT_EQ(device->subscriptions,
            (std::vector<BluetoothUUID>{layout.proto, layout.data, *layout.online}));
  // Its deadline was cancelled: no scanResult later.
  ble.advance(30);
  EXPECT_EQ(take(), std::vector<json>{});
  request({{"type", "status"}});
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", true, "RiVesk_01", true, false)});
}

TEST_F(LinkTest, TheNameIsTheAdvertisedOneElseThePlatformsElseAQuestionMark) {
  const auto advertised = bluetooth::ADVERTISED_SERVICE;
  struct Case {
    std::optional<std::string> platformName;
    bluetooth::Advertisement advertisement;
    std::string logged;
  };
  // The rows also cover how a recorder is recognised. The first two advertise no service and pass
  // on a name, advertised or from the platform. The last two pass on the service alone, even when
  // the name is "Bureau" or there is none.
  const Case cases[] = {
      {"Bureau", {{}, "A1234567"}, "A1234567"},
      {"RiVesk_7", {{}, std::nullopt}, "RiVesk_7"},
      {"Bureau", {{advertised}, std::nullopt}, "Bureau"},
      {std::nullopt, {{advertised}, std::nullopt}, "?"},
  };
  for (const auto& c : cases) {
    startQuietly();
    auto device = recorder(c.platformName);
    // Out of range, the attempt stays pending, so the log line is the only event and no setup
    // follows.
    device->inRange = false;
    request(kScan);
    central->advertise(device, c.advertisement);
    ble.runUntilIdle();
    EXPECT_EQ(take(), std::vector<json>{logEvent(kFound + c.logged)});
    EXPECT_EQ(central->connects.size(), 1u);
  }
}

TEST_F(LinkTest, OtherDevicesAreIgnoredAndTheScanGoesOn) {
  startQuietly();
  auto headphones = recorder("Headphones");
  request({{"type", "scan"}, {"budgetMs", 1000}});
  // Neither the name nor the advertised service matches, so no connection is tried. The scan also
  // keeps its original deadline: 0.5 s before and 0.5 s after make the 1000 ms budget.
  central->advertise(headphones, {{BluetoothUUID(std::uint16_t{0x180F})}, std::nullopt});
  ble.advance(0.5);
  EXPECT_TRUE(central->scanning());
  EXPECT_TRUE(central->connects.empty());
  ble.advance(0.5);
  EXPECT_EQ(take(), std::vector<json>{scanResult(false, "timeout")});
}

TEST_F(LinkTest, AFoundRecorderThatFailsToConnectReportsConnectFailedNotTimeout) {
  struct Case {
    BleError error;
    std::string logged;
  };
  for (const auto& c : {Case{"Délai de connexion dépassé", "Délai de connexion dépassé"},
                        Case{std::nullopt, "?"}}) {
    startQuietly();
    auto device = recorder();
    device->inRange = false;
    request({{"type", "scan"}, {"budgetMs", 1000}});
    central->advertise(device, {{}, "RiVesk_01"});
    ble.runUntilIdle();
    central->failConnection(device, c.error);
    // This goes well past the 1000 ms budget. The hit already cancelled the deadline, so the
    // request gets one scanResult, connect_failed, and no timeout behind it.
    ble.advance(5);
    EXPECT_EQ(take(), (std::vector<json>{logEvent(kFound + "RiVesk_01"),
                                         logEvent("échec de connexion : " + c.logged),
                                         scanResult(false, "connect_failed")}));
    request({{"type", "status"}});
    // Known is false because an identifier is stored only when a link becomes ready, and the name
    // is null because the failed device is no longer tracked.
    EXPECT_EQ(take(), std::vector<json>{statusEvent("on", false, nullptr, false, false)});
  }
}

TEST_F(LinkTest, ADeviceOfferingBothLayoutsGetsTheLongOne) {
  startQuietly();
  // The device lists the short service first on purpose: the choice follows the order of LAYOUTS,
  // not the order in which the device answers.
  auto device = recorder("RiVesk_01", {recorderService(1), recorderService(0)});
  scanAndFind(device);
  EXPECT_EQ(events.ofType("connected"),
            std::vector<json>{connectedEvent("RiVesk_01", "long", 182)});
}

TEST_F(LinkTest, TheShortLayoutHasThreeCharacteristicsAndTwoChannels) {
  startQuietly();
  auto device = recorder("RiVesk_02", {recorderService(1)});
  scanAndFind(device);
  EXPECT_EQ(events.ofType("connected"),
            std::vector<json>{connectedEvent("RiVesk_02", "short", 182)});
  const auto& layout = LAYOUTS[1];
  // With no online characteristic in this layout, three are requested and two subscribed.
  // Readiness has to wait for two answers here, not three.
  EXPECT_EQ(device->characteristicRequests,
            (std::vector<std::vector<BluetoothUUID>>{{layout.tx, layout.proto, layout.data}}));
  EXPECT_EQ(device->subscriptions, (std::vector<BluetoothUUID>{layout.proto, layout.data}));
}

TEST_F(LinkTest, ADeviceWithoutALayoutServiceIsDroppedWithoutDisconnectedEvent) {
  // Covers both shapes of a useless answer, a list without a matching service and no list at all,
  // which must end the same way.
  for (bool servicesAbsent : {false, true}) {
    startQuietly();
    auto device = recorder("RiVesk_01", {FakeService{BluetoothUUID(std::uint16_t{0x180F}), {}}});
    device->servicesAbsent = servicesAbsent;
    scanAndFind(device);
    EXPECT_EQ(take(), (std::vector<json>{logEvent(kFound + "RiVesk_01"),
                                         logEvent("services Tandlet absents")}));
    // The link itself cancels the connection. The host gets the log line but no disconnected
    // event, because it was never told of a connection.
    EXPECT_EQ(central->cancels.size(), 1u);
    EXPECT_EQ(device->state(), PeripheralState::disconnected);
    EXPECT_FALSE(defaults.values.contains("knownRecorder"));
  }
}

TEST_F(LinkTest, ADeviceWithoutCommandCharacteristicIsDropped) {
  startQuietly();
  auto offer = recorderService(0);
  // This relies on the command characteristic being the first one in the fake service.
  offer.characteristics.erase(offer.characteristics.begin());  // no tx
  auto device = recorder("RiVesk_01", {offer});
  scanAndFind(device);
  // Unlike a missing service, a missing command characteristic adds no log line; the cancelled
  // connection is the only trace of the drop.
  EXPECT_EQ(take(), std::vector<json>{logEvent(kFound + "RiVesk_01")});
  EXPECT_EQ(central->cancels.size(), 1u);
  EXPECT_TRUE(device->subscriptions.empty());
}

TEST_F(LinkTest, ADeviceWithOnlyTheCommandCharacteristicNeverBecomesReady) {
  startQuietly();
  const auto& layout = LAYOUTS[0];
  // With nothing to subscribe to, no subscription answer can ever come to make the link ready.
  auto device = recorder("RiVesk_01", {FakeService{layout.service, {{layout.tx, 0}}}});
  scanAndFind(device);
  ble.advance(60);
  EXPECT_EQ(take(), std::vector<json>{logEvent(kFound + "RiVesk_01")});
  EXPECT_EQ(device->state(), PeripheralState::connected);
  EXPECT_TRUE(central->cancels.empty());
  request({{"type", "status"}});
  // The device stays tracked, so its name is shown, but connected means ready and stays false.
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", false, "RiVesk_01", false, false)});
}

TEST_F(LinkTest, TheLinkIsReadyOnceEverySubscriptionIsSettledRefusedOnesToo) {
  startQuietly();
  auto device = recorder();
  device->autoAnswerSubscriptions = false;
  // The refused characteristic is the last of the three subscribed, so its refusal is the answer
  // that completes the setup.
  device->refusedSubscriptions = {*LAYOUTS[0].online};
  scanAndFind(device);
  take();
  for (int answered = 1; answered <= 2; ++answered) {
    device->answerNextSubscription();
    ble.runUntilIdle();
    EXPECT_EQ(take(), std::vector<json>{}) << answered << " of 3 answered";
  }
  // Two of three answers are not enough to store the recorder; storing happens together with the
  // connected event.
  EXPECT_FALSE(defaults.values.contains("knownRecorder"));
  device->answerNextSubscription();  // the refused one
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{connectedEvent("RiVesk_01", "long", 182)});
  EXPECT_TRUE(defaults.values.contains("knownRecorder"));
}

TEST_F(LinkTest, ArmIssuesOnePendingConnectionToTheRememberedRecorder) {
  remember(kRecorderId);
  startQuietly();
  auto device = recorder();
  device->inRange = false;
  request(kArm);
  EXPECT_EQ(take(), std::vector<json>{logEvent(kPendingKnown)});
  request(kArm);
  // Neither a second arm nor a repeated power report may start another connection while one is
  // pending. The report only produces a status, which names the awaited device with connected
  // still false.
  central->setState(CentralState::poweredOn);
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", false, "RiVesk_01", true, true)});
  EXPECT_EQ(central->connects.size(), 1u);
  // The recorder comes into range much later: no time limit on the attempt.
  ble.advance(3600);
  central->completeConnection(device);
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{connectedEvent("RiVesk_01", "long", 182)});
}

TEST_F(LinkTest, ArmDoesNothingWithoutAUsableRememberedRecorder) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    CentralState state;
    bool knownToSystem;
  };
  const Case cases[] = {
      {"nothing remembered", std::nullopt, CentralState::poweredOn, true},
      {"not a UUID", "pas-un-uuid", CentralState::poweredOn, true},
      {"short UUID", "200A", CentralState::poweredOn, true},
      {"unknown to the system", kRecorderId.text(), CentralState::poweredOn, false},
      {"power off", kRecorderId.text(), CentralState::poweredOff, true},
  };
  // Each row breaks one precondition and keeps the others: a stored value, a full device UUID, a
  // device the system knows, and power on. "200A" is a valid short Bluetooth UUID but no device
  // identifier.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored defaults outlive a restart of the link, so one row would otherwise leak into the
    // next.
    defaults.values.clear();
    if (c.stored) defaults.values["knownRecorder"] = *c.stored;
    startQuietly(c.state);
    recorder()->knownToSystem = c.knownToSystem;
    request(kArm);
    // None of these cases is reported to the host, not even by a log line.
    EXPECT_EQ(take(), std::vector<json>{});
    EXPECT_TRUE(central->connects.empty());
    // What is stored stays until "forget" or a new recorder.
    EXPECT_EQ(defaults.stringForKey("knownRecorder"), c.stored);
  }
}

TEST_F(LinkTest, ALowercaseStoredIdentifierIsStillRecognised) {
  // The device is registered under the usual identifier, so the match must not depend on the case
  // of the hex digits.
  defaults.values["knownRecorder"] = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
  startQuietly();
  recorder();
  request(kArm);
  EXPECT_EQ(take(),
            (std::vector<json>{logEvent(kPendingKnown), connectedEvent("RiVesk_01", "long", 182)}));
}

TEST_F(LinkTest, PowerOnWhileArmedConnectsTheRememberedRecorder) {
  remember(kRecorderId);
  startQuietly(CentralState::poweredOff);
  recorder();
  // With the power off, arming only records the wish; the power report is what starts the attempt
  // later.
  request(kArm);
  EXPECT_EQ(take(), std::vector<json>{});
  central->setState(CentralState::poweredOn);
  ble.runUntilIdle();
  // The status is built before the attempt starts, which is why its name is still null although
  // armed is already true.
  EXPECT_EQ(take(),
            (std::vector<json>{statusEvent("on", false, nullptr, true, true),
                               logEvent(kPendingKnown), connectedEvent("RiVesk_01", "long", 182)}));
}

TEST_F(LinkTest, AnArmedLinkReconnectsAfterAnUnexpectedLoss) {
  remember(kRecorderId);
  startQuietly();
  auto device = recorder();
  request(kArm);
  take();
  central->dropConnection(device, "La connexion a expiré.");
  ble.runUntilIdle();
  // The loss is reported before the new attempt is logged, so the host sees the old link end
  // before the next one begins. The system's error text is passed on as the reason.
  EXPECT_EQ(take(),
            (std::vector<json>{disconnectedEvent("La connexion a expiré."), logEvent(kPendingKnown),
                               connectedEvent("RiVesk_01", "long", 182)}));
}

TEST_F(LinkTest, ALossWithoutErrorIsDeconnecteAndAnUnarmedLinkStaysIdle) {
  startQuietly();
  auto device = recorder();
  linkUp(device);
  central->dropConnection(device, std::nullopt);
  ble.runUntilIdle();
  // Without an error from the system the reason falls back to this fixed word.
  EXPECT_EQ(take(), std::vector<json>{disconnectedEvent("déconnecté")});
  request({{"type", "status"}});
  // The recorder is still known, but knowing it is not enough to reconnect: the link must also be
  // armed.
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", false, nullptr, true, false)});
}

TEST_F(LinkTest, LosingAReadyLinkFailsPendingWritesOldestFirstThenDisconnects) {
  startQuietly();
  auto device = recorder();
  linkUp(device);
  request({{"type", "write"}, {"hex", "01"}, {"id", 11}});
  request({{"type", "write"}, {"hex", "02"}, {"id", 12}});
  // The fake holds write answers until told to give them, so both writes are still waiting when
  // the link drops.
  EXPECT_EQ(take(), std::vector<json>{});
  central->dropConnection(device, "Le périphérique s'est déconnecté.");
  ble.runUntilIdle();
  const std::string reason = "Le périphérique s'est déconnecté.";
  // Both writes are answered with the reason of the loss before disconnected is sent, so the host
  // is left with no open id when it learns that the link is gone.
  EXPECT_EQ(take(), (std::vector<json>{writeResult(11, false, reason),
                                       writeResult(12, false, reason), disconnectedEvent(reason)}));
  // The answers were cleared with the link: a late one changes nothing.
  device->answerWrite();
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{});
}

TEST_F(LinkTest, LosingALinkThatWasNotReadySendsNoDisconnected) {
  startQuietly();
  const auto& layout = LAYOUTS[0];
  auto halfDevice = recorder("RiVesk_01", {FakeService{layout.service, {{layout.tx, 0}}}});
  scanAndFind(halfDevice);
  take();
  central->dropConnection(halfDevice, "perdu");
  ble.runUntilIdle();
  // The host was never told connected, so it hears nothing. The device is still let go, as the
  // null name in the status below shows.
  EXPECT_EQ(take(), std::vector<json>{});
  request({{"type", "status"}});
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", false, nullptr, false, false)});
}

TEST_F(LinkTest, PowerOffWithAReadyLinkReportsStatusThenTheLoss) {
  startQuietly();
  auto device = recorder();
  linkUp(device);
  request({{"type", "write"}, {"hex", "01"}, {"id", 3}});
  central->setState(CentralState::poweredOff);
  ble.runUntilIdle();
  // The status goes out before the link is torn down, so it still says connected with the name.
  // The pending write then fails and the loss follows, both with the reason "bluetooth off".
  EXPECT_EQ(take(), (std::vector<json>{statusEvent("off", true, "RiVesk_01", true, false),
                                       writeResult(3, false, "bluetooth off"),
                                       disconnectedEvent("bluetooth off")}));
}

TEST_F(LinkTest, PowerOffDuringAPendingAttemptKeepsItUntilPowerReturns) {
  remember(kRecorderId);
  startQuietly();
  auto device = recorder();
  device->inRange = false;
  request(kArm);
  take();
  central->setState(CentralState::resetting);
  ble.runUntilIdle();
  // The awaited device stays tracked through the power loss: its name is still in the status.
  EXPECT_EQ(take(), std::vector<json>{statusEvent("unknown", false, "RiVesk_01", true, true)});
  device->inRange = true;
  central->setState(CentralState::poweredOn);
  ble.runUntilIdle();
  EXPECT_EQ(take(),
            (std::vector<json>{statusEvent("on", false, "RiVesk_01", true, true),
                               logEvent(kPendingKnown), connectedEvent("RiVesk_01", "long", 182)}));
  // The second connection is the same attempt issued anew after power returned, since the first
  // did not survive the loss of power.
  EXPECT_EQ(central->connects.size(), 2u);
}

TEST_F(LinkTest, DisarmDropsAPendingAttemptButKeepsAReadyLink) {
  remember(kRecorderId);
  startQuietly();
  auto device = recorder();
  device->inRange = false;
  request(kArm);
  take();
  request({{"type", "disarm"}});
  EXPECT_EQ(central->cancels.size(), 1u);
  EXPECT_EQ(take(), std::vector<json>{});  // the attempt was not ready: no disconnected

  device->inRange = true;
  request(kArm);
  EXPECT_EQ(take(),
            (std::vector<json>{logEvent(kPendingKnown), connectedEvent("RiVesk_01", "long", 182)}));
  request({{"type", "disarm"}});
  // The count is still the 1 from the pending attempt: disarming a ready link only clears the
  // armed flag.
  EXPECT_EQ(central->cancels.size(), 1u);
  request({{"type", "status"}});
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", true, "RiVesk_01", true, false)});
}

TEST_F(LinkTest, DisconnectEndsAReadyLinkAndDoesNotReconnect) {
  remember(kRecorderId);
  startQuietly();
  recorder();
  request(kArm);
  take();
  request({{"type", "disconnect"}});
  EXPECT_EQ(take(), std::vector<json>{disconnectedEvent("déconnecté")});
  // Still the single connection from arming. A disconnect the host asked for does not trigger the
  // reconnection that an unexpected loss would.
  EXPECT_EQ(central->connects.size(), 1u);
  request({{"type", "disconnect"}});  // nothing tracked any more
  EXPECT_EQ(central->cancels.size(), 1u);
  EXPECT_EQ(take(), std::vector<json>{});
}

TEST_F(LinkTest, ForgetWhileLinkedKeepsTheLink) {
  startQuietly();
  linkUp(recorder());
  request({{"type", "forget"}});
  EXPECT_FALSE(defaults.values.contains("knownRecorder"));
  request({{"type", "status"}});
  // Known and connected are independent: forgetting erases the stored identifier and leaves the
  // live link alone.
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", true, "RiVesk_01", false, false)});
}

TEST_F(LinkTest, UnknownRequestTypesAreLogged) {
  startQuietly();
  request({{"type", "Scan"}});
  request({{"budgetMs", 5}});
  request({{"type", 5}});
  request({{"type", ""}});
  // Type words are case-sensitive, so "Scan" is unknown. A missing type and one that is not a
  // string are both treated as an empty word and logged instead of raising an error.
  EXPECT_EQ(take(),
            (std::vector<json>{logEvent("requête inconnue : Scan"), logEvent("requête inconnue : "),
                               logEvent("requête inconnue : "), logEvent("requête inconnue : ")}));
  EXPECT_EQ(central->scanStarts, 0);
}

TEST_F(LinkTest, AScanHitCancelsThePendingAttemptToTheRememberedRecorder) {
  remember(kRecorderId);
  startQuietly();
  auto known = recorder("RiVesk_01");
  known->inRange = false;
  // A second identity makes this another device for the link, and the short layout makes it
  // recognisable in the connected event.
  auto found = recorder("RiVesk_02", {recorderService(1)}, kOtherId);
  request(kArm);
  scanAndFind(found);
  EXPECT_EQ(take(), (std::vector<json>{logEvent(kPendingKnown), logEvent(kFound + "RiVesk_02"),
                                       connectedEvent("RiVesk_02", "short", 182)}));
  // Only one device is tracked at a time, so the hit has to cancel the attempt to the remembered
  // recorder before taking its place.
  EXPECT_EQ(known->state(), PeripheralState::disconnected);
  // The remembered recorder coming into range now sets nothing up.
  known->inRange = true;
  central->completeConnection(known);
  ble.runUntilIdle();
  EXPECT_TRUE(known->serviceRequests.empty());
  request({{"type", "disconnect"}});
  // One disconnected event for one tracked device: the earlier recorder plays no part in it.
  EXPECT_EQ(take(), std::vector<json>{disconnectedEvent("déconnecté")});
  EXPECT_EQ(found->state(), PeripheralState::disconnected);
  EXPECT_EQ(known->state(), PeripheralState::disconnected);
}

TEST_F(LinkTest, AScanHitOnThePendingRecorderKeepsItsAttempt) {
  remember(kRecorderId);
  startQuietly();
  auto known = recorder("RiVesk_01");
  known->inRange = false;
  request(kArm);
  request(kScan);
  central->advertise(known, {{}, "RiVesk_01"});
  ble.runUntilIdle();
  // The hit names the device already awaited. Cancelling and connecting again would throw away a
  // valid attempt, so the hit is only logged and the old attempt completes.
  EXPECT_TRUE(central->cancels.empty());
  central->completeConnection(known);
  ble.runUntilIdle();
  EXPECT_EQ(take(), (std::vector<json>{logEvent(kPendingKnown), logEvent(kFound + "RiVesk_01"),
                                       connectedEvent("RiVesk_01", "long", 182)}));
}

// Reports naming a device the link dropped for another one.
TEST_F(LinkTest, ReportsFromAPeripheralNoLongerTrackedAreIgnored) {
  remember(kRecorderId);
  startQuietly();
  auto old = recorder("RiVesk_01");
  old->inRange = false;
  auto current = recorder("RiVesk_02", {recorderService(0)}, kOtherId);
  request(kArm);
  scanAndFind(current);
  request({{"type", "write"}, {"hex", "01"}, {"id", 5}});
  take();
  // The current device's own service and characteristics: only the peripheral differs.
  const bluetooth::BleService service = current->services()->at(0);
  const BleCharacteristic tx = service.characteristics->at(0);
  const BleCharacteristic data = service.characteristics->at(2);
  ASSERT_EQ(tx.uuid, LAYOUTS[0].tx);
  ASSERT_EQ(data.uuid, LAYOUTS[0].data);
  // The reports go straight to the link, one of each kind, as if the platform had them queued when
  // the link switched devices. Each must be dropped by comparing the peripheral, since the
  // services and characteristics passed along match the current device.
  link->didFailToConnect(old, "Délai dépassé");
  link->didConnect(old);
  link->didDiscoverServices(old, std::nullopt);
  link->didDiscoverCharacteristics(old, service, std::nullopt);
  link->didUpdateNotificationState(old, data, std::nullopt);
  link->didUpdateValue(old, data, Bytes{0x01}, std::nullopt);
  // If this refusal were taken for the current device, it would answer the pending write 5 with an
  // error; the success checked at the end shows that it did not.
  link->didWriteValue(old, tx, "Écriture refusée");
  link->didDisconnect(old, "perdu");
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{});
  EXPECT_TRUE(old->serviceRequests.empty());
  // The current link is untouched: still ready, its write still awaits its own answer.
  request({{"type", "status"}});
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", true, "RiVesk_02", true, true)});
  current->answerWrite();
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{writeResult(5, true, nullptr)});
}

TEST_F(LinkTest, BecomingReadyEndsARunningScan) {
  remember(kRecorderId);
  startQuietly();
  auto known = recorder("RiVesk_01");
  known->inRange = false;
  auto other = recorder("RiVesk_02", {recorderService(0)}, kOtherId);
  request(kArm);
  request({{"type", "scan"}, {"budgetMs", 1000}});
  // The remembered recorder connects while the scan is still running. Connected is then the only
  // news: the scan stops and sends no scanResult.
  central->completeConnection(known);
  ble.runUntilIdle();
  EXPECT_EQ(take(),
            (std::vector<json>{logEvent(kPendingKnown), connectedEvent("RiVesk_01", "long", 182)}));
  EXPECT_FALSE(central->scanning());
  // A report the platform still had queued changes nothing either.
  central->advertise(other, {{}, "RiVesk_02"});
  // Calling the link directly makes sure that the late report reaches it even though the scan has
  // ended.
  link->didDiscover(other, {{}, "RiVesk_02"}, -60);
  // The deadline passes without a word.
  ble.advance(5);
  EXPECT_EQ(take(), std::vector<json>{});
  EXPECT_TRUE(other->serviceRequests.empty());
  request({{"type", "status"}});
  EXPECT_EQ(take(), std::vector<json>{statusEvent("on", true, "RiVesk_01", true, true)});
}

TEST_F(LinkTest, ForgetDuringAPendingAttemptIsNotUndoneWhenItConnects) {
  remember(kRecorderId);
  startQuietly();
  auto known = recorder();
  known->inRange = false;
  request(kArm);
  request({{"type", "forget"}});
  // Becoming ready normally stores the identifier. Here the attempt began before the forget, so
  // storing it now would bring back what the host asked to erase.
  central->completeConnection(known);
  ble.runUntilIdle();
  EXPECT_EQ(take(),
            (std::vector<json>{logEvent(kPendingKnown), connectedEvent("RiVesk_01", "long", 182)}));
  EXPECT_FALSE(defaults.values.contains("knownRecorder"));
  // Nothing is remembered, so nothing is awaited after a loss.
  central->dropConnection(known, std::nullopt);
  ble.runUntilIdle();
  EXPECT_EQ(take(), std::vector<json>{disconnectedEvent("déconnecté")});
  // The link is still armed, but a reconnection also needs a remembered recorder, so the count
  // stays at the first attempt.
  EXPECT_EQ(central->connects.size(), 1u);
}

TEST_F(LinkTest, AFailedAttemptWhileArmedIsRetriedAtOnce) {
  remember(kRecorderId);
  startQuietly();
  auto known = recorder();
  known->inRange = false;
  request(kArm);
  central->failConnection(known, "Hors de portée");
  ble.runUntilIdle();
  // A failed attempt sends a connect_failed scanResult even when it came from arming and no scan
  // was requested. The retry is logged after that, in the same run of the loop.
  EXPECT_EQ(take(), (std::vector<json>{
                        logEvent(kPendingKnown), logEvent("échec de connexion : Hors de portée"),
                        scanResult(false, "connect_failed"), logEvent(kPendingKnown)}));
  EXPECT_EQ(central->connects.size(), 2u);
  // The device is still out of range, so the second attempt stays pending.
  EXPECT_EQ(known->state(), PeripheralState::connecting);
}

TEST_F(LinkTest, ASecondScanAfterAHitStillTimesOut) {
  startQuietly();
  auto device = recorder();
  device->inRange = false;
  request({{"type", "scan"}, {"budgetMs", 1000}});
  central->advertise(device, {{}, "RiVesk_01"});
  ble.runUntilIdle();
  take();
  // The first scan's deadline was cancelled by the hit, and the device is still connecting, so the
  // link is not ready and this request starts a real scan. It gets a deadline of its own, 1000 ms
  // from here.
  request({{"type", "scan"}, {"budgetMs", 1000}});
  ble.advance(0.999);
  EXPECT_EQ(take(), std::vector<json>{});
  ble.advance(0.001);
  EXPECT_EQ(take(), std::vector<json>{scanResult(false, "timeout")});
}

TEST(LinkRestart, TheRememberedRecorderSurvivesARestartOfTheStore) {
  // mkdtemp replaces the X characters in place, so this must be a writable array. Afterwards it
  // holds the real directory name, which the cleanup at the end uses.
  char pattern[] = "/tmp/bluetooth-defaults-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // Only the parent directory exists at this point; the store is given a path that has not been
  // created yet.
  std::filesystem::path directory = std::filesystem::path(pattern) / "com.corvane.bluetooth";
  {
    ManualLoop ble;
    RecordingEventSink events;
    FakeCentral* central = nullptr;
    bluetooth::FileDefaultsStore store(directory);
    // The link refers to the loop, the store and the sink, so it is declared last and destroyed
    // first at the end of the block.
    bluetooth::Link link(ble, FakeCentral::factory(central, CentralState::poweredOn), store,
                         events);
    ble.runUntilIdle();
    auto device = central->addPeripheral(kRecorderId, "RiVesk_01", {recorderService(0)});
    link.handle(json{{"type", "scan"}});
    ble.runUntilIdle();
    central->advertise(device, {{}, "RiVesk_01"});
    ble.runUntilIdle();
    // The second half depends on this: the identifier is written to the store only once the link
    // is ready.
    ASSERT_EQ(events.ofType("connected").size(), 1u);
  }
  {
    // A new process: a new store on the same file, a new link.
    ManualLoop ble;
    RecordingEventSink events;
    FakeCentral* central = nullptr;
    bluetooth::FileDefaultsStore store(directory);
    bluetooth::Link link(ble, FakeCentral::factory(central, CentralState::poweredOn), store,
                         events);
    ble.runUntilIdle();
    central->addPeripheral(kRecorderId, "RiVesk_01", {recorderService(0)});
    link.handle(json{{"type", "arm"}});
    ble.runUntilIdle();
    // Known is true in the very first status, before any request, which shows that the identifier
    // was read back from the file. Arming then connects without a scan.
    EXPECT_EQ(events.take(), (std::vector<json>{statusEvent("on", false, nullptr, true, false),
                                                logEvent(kPendingKnown),
                                                connectedEvent("RiVesk_01", "long", 182)}));
    link.handle(json{{"type", "forget"}});
    ble.runUntilIdle();
  }
  // A third store on the same directory reads the file afresh, so this checks that the forget
  // reached the disk and not just the memory of the second store.
  EXPECT_FALSE(bluetooth::FileDefaultsStore(directory).stringForKey("knownRecorder"));
  std::filesystem::remove_all(pattern);
}

// A scan the system refuses to start ends at once with the reason it gives, not as a timeout
// later; a refusal that names no power problem reads "unknown".
TEST_F(LinkTest, AScanTheSystemRefusesEndsAtOnceWithItsReason) {
  startQuietly();
  request({{"type", "scan"}, {"budgetMs", 500}});
  link->didFailToScan(CentralState::poweredOff);
  EXPECT_EQ(take(), std::vector<json>{scanResult(false, "off")});
  // This passes the 500 ms budget: the refusal must also cancel the deadline, or a timeout would
  // follow as a second answer.
  ble.advance(1);
  EXPECT_EQ(take(), std::vector<json>{});
  link->didFailToScan(CentralState::poweredOff);
  EXPECT_EQ(take(), std::vector<json>{}) << "a refusal with no scan under way";

  request(kScan);
  link->didFailToScan(CentralState::poweredOn);
  EXPECT_EQ(take(), std::vector<json>{scanResult(false, "unknown")});
}

// At the end of input the tracked device is let go without a word to the host, whether it is
// linked (with a write pending) or only awaited; nothing is tried again afterwards.
TEST_F(LinkTest, ReleaseLetsTheTrackedDeviceGoSilently) {
  enum class Tracked { none, awaited, linked };
  for (Tracked tracked : {Tracked::none, Tracked::awaited, Tracked::linked}) {
    SCOPED_TRACE(static_cast<int>(tracked));
    defaults.values.clear();
    // The identifier is stored in all three rounds, so in the first one nothing is tracked even
    // though a recorder is known.
    remember(kRecorderId);
    startQuietly();
    auto device = recorder("RiVesk_01", {recorderService(0, 0)});
    if (tracked == Tracked::linked) {
      linkUp(device);
      request({{"type", "write"}, {"hex", "01"}, {"id", 5}});
    }
    // Arming a link that is already ready starts no new attempt, but it means that a loss would
    // normally be followed by a reconnection. The release has to suppress that.
    if (tracked != Tracked::none) request(kArm);
    take();
    // Taken after the setup, which may already have connected, so that only attempts made after
    // the release show up as a difference.
    auto connects = central->connects.size();
    bool done = false;
    link->release([&done] { done = true; });
    ble.runUntilIdle();
    EXPECT_TRUE(done);
    // In the linked round the pending write 5 gets no writeResult either, unlike after a loss,
    // where pending writes are failed first.
    EXPECT_EQ(take(), std::vector<json>{}) << "the host heard of it";
    // One cancel for a tracked device and none when there is nothing to let go; the completion
    // callback runs in both cases.
    ASSERT_EQ(central->cancels.size(), tracked == Tracked::none ? 0u : 1u);
    if (tracked != Tracked::none) {
      EXPECT_EQ(central->cancels.front()->identifier(), kRecorderId);
    }
    EXPECT_EQ(central->connects.size(), connects) << "tried again after the release";
    link.reset();
  }
}

}  // namespace
}  // namespace corvane::testing
