// The real helper binary behind real pipes, as the host starts it.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/support/helper_start.h"
#include "tools/host_process.h"

namespace {

using corvane::tools::HostProcess;
using nlohmann::json;

constexpr double kTimeout = 10.0;
const json kUnreadable = {
    {"type", "log"}, {"level", "warn"}, {"message", "Ligne IPC illisible, ignorée"}};

// These tests describe a machine without a desktop, also when they run inside one.
struct WithoutDesktop {
  WithoutDesktop() { corvane::testing::leaveDesktopSession(); }
};

class HelperProcess : public ::testing::Test {
 protected:
  WithoutDesktop withoutDesktop_;
  HostProcess helper{HELPER_PATH};

  json next() {
    auto line = helper.nextLine(kTimeout);
    if (!line) {
      ADD_FAILURE() << "no event within " << kTimeout << " s";
      return nullptr;
    }
    EXPECT_EQ(line->find('\r'), std::string::npos);
    return json::parse(*line);
  }
  // Reads the start events up to the log after `ready`.
  void skipStart() {
    auto start = corvane::testing::readHelperStart(helper, kTimeout);
    EXPECT_EQ(start.fault, "") << json(start.events).dump();
  }
  // A status request answered with one known event marks where the helper has got to.
  json probeStatus() {
    helper.write("{\"type\":\"getAccessibilityStatus\"}\n");
    return next();
  }
};

const json kStatus = {{"type", "accessibilityStatus"}, {"trusted", false}};

TEST_F(HelperProcess, StartsInOrderOnAMachineWithoutDesktop) {
  ASSERT_TRUE(helper.running());
  EXPECT_EQ(next(), kStatus);
  EXPECT_EQ(
      next(),
      (json{{"type", "log"},
            {"level", "warn"},
            {"message", "Permission d'Accessibilité absente — surveillance clavier inactive"}}));
  EXPECT_EQ(next(), (json{{"type", "accessibilityProbe"},
                          {"declared", false},
                          {"axWorks", false},
                          {"tap", "idle"}}));
  EXPECT_EQ(next(), (json{{"type", "ready"}, {"version", "0.1.0"}}));
  // After `ready`, the systems behind the ports: none here.
  EXPECT_EQ(next(), (json{{"type", "log"},
                          {"level", "info"},
                          {"message",
                           "Systèmes — raccourcis : aucun, frappe : aucun, presse-papier : aucun, "
                           "fenêtres : aucun, accessibilité : aucun, son : aucun"}}));
  EXPECT_FALSE(helper.nextLine(0.3)) << "more start events than announced";
}

TEST_F(HelperProcess, ServesRequestsWhateverHowTheyAreCut) {
  skipStart();
  // Two requests in one write.
  helper.write("{\"type\":\"getAccessibilityStatus\"}\n{\"type\":\"probeAccessibility\"}\n");
  EXPECT_EQ(next(), kStatus);
  EXPECT_EQ(next()["type"], "accessibilityProbe");
  // One request across three writes, with CRLF.
  helper.write("{\"type\":\"getAcc");
  helper.write("essibilityStatus\"}\r");
  EXPECT_FALSE(helper.nextLine(0.3)) << "answered before its line was complete";
  helper.write("\n");
  EXPECT_EQ(next(), kStatus);
}

TEST_F(HelperProcess, UnreadableLinesWarnOnceEachAndTheNextLineIsServed) {
  skipStart();
  helper.write("\n");
  EXPECT_EQ(next(), kUnreadable);
  for (const char* bad :
       {"not json\n", "[1,2]\n", "{\"type\":\"updateShortcuts\",\"holdMs\":\"200\"}\n",
        "{\"text\":\"no type\"}\n"}) {
    helper.write(bad);
    EXPECT_EQ(next(), kUnreadable) << bad;
  }
  EXPECT_EQ(probeStatus(), kStatus);
}

TEST_F(HelperProcess, UnknownTypesAreWarnedAboutAndCaseMatters) {
  skipStart();
  helper.write("{\"type\":\"SHUTDOWN\"}\n");
  EXPECT_EQ(next(),
            (json{{"type", "log"}, {"level", "warn"}, {"message", "Requête inconnue : SHUTDOWN"}}));
  EXPECT_EQ(probeStatus(), kStatus);
  EXPECT_TRUE(helper.running());
}

TEST_F(HelperProcess, ShutdownExitsWithStatusZero) {
  skipStart();
  helper.write("{\"type\":\"shutdown\"}\n");
  EXPECT_EQ(helper.wait(kTimeout), 0);
}

TEST(HelperSignals, EndingSignalsShutDownWithStatusZeroAndStopSignalsAreIgnored) {
  struct Case {
    int signal;
    bool ends;
  };
  const Case cases[] = {{SIGTERM, true},  {SIGINT, true},   {SIGHUP, true},
                        {SIGTSTP, false}, {SIGTTIN, false}, {SIGTTOU, false}};
  WithoutDesktop withoutDesktop;
  for (const Case& c : cases) {
    HostProcess helper{HELPER_PATH};
    // `ready` comes after the signal handling is in place.
    auto start = corvane::testing::readHelperStart(helper, kTimeout);
    ASSERT_EQ(start.fault, "") << strsignal(c.signal) << json(start.events).dump();
    ASSERT_EQ(::kill(helper.pid(), c.signal), 0);
    if (c.ends) {
      EXPECT_EQ(helper.wait(kTimeout), 0) << strsignal(c.signal);
      continue;
    }
    // A stopped helper would not answer.
    helper.write("{\"type\":\"getAccessibilityStatus\"}\n");
    auto line = helper.nextLine(kTimeout);
    ASSERT_TRUE(line) << strsignal(c.signal);
    EXPECT_EQ(json::parse(*line), kStatus) << strsignal(c.signal);
    helper.write("{\"type\":\"shutdown\"}\n");
    EXPECT_EQ(helper.wait(kTimeout), 0) << strsignal(c.signal);
  }
}

TEST_F(HelperProcess, EndOfInputExitsWithStatusZeroEvenMidLine) {
  skipStart();
  helper.write("{\"type\":\"shutd");
  helper.closeInput();
  EXPECT_EQ(helper.wait(kTimeout), 0);
}

TEST_F(HelperProcess, SurvivesAHostThatClosedTheEventPipe) {
  skipStart();
  helper.closeEvents();
  helper.write("{\"type\":\"getAccessibilityStatus\"}\n{\"type\":\"probeAccessibility\"}\n");
  helper.write("{\"type\":\"shutdown\"}\n");
  EXPECT_EQ(helper.wait(kTimeout), 0) << "a closed event pipe must not kill the helper";
}

TEST_F(HelperProcess, ALongTextWithLineBreaksIsOneUtf8Line) {
  skipStart();
  // The unknown-type warning echoes the type, so the helper writes text we chose.
  std::string type = "é\nà " + std::string(100000, 'x');
  helper.write(json{{"type", type}}.dump() + "\n");
  json warning = next();
  EXPECT_EQ(warning["message"], "Requête inconnue : " + type);
  EXPECT_EQ(probeStatus(), kStatus);
}

TEST_F(HelperProcess, WatchersAndDuckingAnswerOnAMachineWithoutDesktop) {
  skipStart();
  helper.write("{\"type\":\"setAudioDucked\",\"enabled\":true}\n");
  EXPECT_EQ(next(), (json{{"type", "log"},
                          {"level", "warn"},
                          {"message",
                           "AudioDeviceDuck absent — le son des autres applications ne sera pas "
                           "atténué"}}));
  helper.write("{\"type\":\"setAudioDucked\",\"enabled\":true,\"delayMs\":10}\n");
  helper.write("{\"type\":\"watchScreenAnchor\",\"enabled\":true}\n");
  EXPECT_EQ(next(), (json{{"type", "screenAnchor"}, {"bottomFree", false}}))
      << "the missing function is warned about once";
  helper.write("{\"type\":\"watchSettingsWindow\",\"enabled\":true}\n");
  EXPECT_EQ(next(), (json{{"type", "settingsWindow"}, {"frame", nullptr}}));
  EXPECT_EQ(probeStatus(), kStatus);
  helper.write("{\"type\":\"shutdown\"}\n");
  EXPECT_EQ(helper.wait(kTimeout), 0);
}

}  // namespace
