// The real bluetooth binary behind real pipes, as the host starts it, on a machine without a
// Bluetooth service.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/host_process.h"

namespace {

namespace fs = std::filesystem;
using corvane::tools::HostProcess;
using nlohmann::json;

constexpr double kTimeout = 10.0;
constexpr double kQuiet = 0.3;

json status(bool known) {
  return {{"type", "status"}, {"bt", "unsupported"}, {"connected", false},
          {"name", nullptr},  {"known", known},      {"armed", false}};
}
json logEvent(const std::string& message) {
  return {{"type", "log"}, {"message", message}};
}

// Each test gets a configuration directory of its own, so the user's is never touched.
class ConfigHome {
 public:
  ConfigHome() {
    char pattern[] = "/tmp/bluetooth-e2e-XXXXXX";
    if (::mkdtemp(pattern)) root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  ~ConfigHome() { fs::remove_all(root_); }
  fs::path defaultsFile() const { return root_ / "com.corvane.bluetooth" / "defaults.json"; }

 private:
  fs::path root_;
};

class BluetoothProcess : public ::testing::Test {
 protected:
  ConfigHome config;
  std::optional<HostProcess> child;

  void start() {
    ::signal(SIGPIPE, SIG_IGN);  // a dead child must fail the test, not kill it
    child.emplace(BLUETOOTH_PATH);
  }
  json next() {
    auto line = child->nextLine(kTimeout);
    if (!line) {
      ADD_FAILURE() << "no event within " << kTimeout << " s";
      return nullptr;
    }
    return json::parse(*line);
  }
  // The two start events, whose order is not fixed.
  void skipStart() {
    next();
    next();
  }
  bool quiet() { return !child->nextLine(kQuiet); }
};

TEST_F(BluetoothProcess, StartsWithReadyLogAndAStatusInEitherOrder) {
  start();
  ASSERT_TRUE(child->running());
  std::set<json> first = {next(), next()};
  EXPECT_EQ(first, (std::set<json>{logEvent("prêt"), status(false)}));
  EXPECT_TRUE(quiet());
}

TEST_F(BluetoothProcess, UnknownTypesAreLoggedAndCaseMatters) {
  start();
  skipStart();
  child->write("{\"type\":\"Scan\"}\n{\"budgetMs\":5}\n");
  EXPECT_EQ(next(), logEvent("requête inconnue : Scan"));
  EXPECT_EQ(next(), logEvent("requête inconnue : "));
}

TEST_F(BluetoothProcess, UnreadableLinesAreSilentAndTheNextLineIsServed) {
  start();
  skipStart();
  child->write("\n[1,2]\nnot json\n");
  EXPECT_TRUE(quiet());
  child->write("{\"type\":\"status\"}\n");
  EXPECT_EQ(next(), status(false));
  EXPECT_TRUE(quiet());
}

TEST_F(BluetoothProcess, ServesRequestsWhateverHowTheyAreCut) {
  start();
  skipStart();
  child->write("{\"type\":\"status\"}\n{\"type\":\"status\"}\n");
  EXPECT_EQ(next(), status(false));
  EXPECT_EQ(next(), status(false));
  child->write("{\"type\":\"sta");
  child->write("tus\"}\r");
  EXPECT_TRUE(quiet()) << "answered before its line was complete";
  child->write("\n");
  EXPECT_EQ(next(), status(false));
}

TEST_F(BluetoothProcess, WriteWithoutALinkAndScanWithoutBluetoothAreRefused) {
  start();
  skipStart();
  child->write("{\"type\":\"write\",\"hex\":\"0a\"}\n{\"type\":\"scan\"}\n");
  EXPECT_EQ(next(),
            (json{{"type", "writeResult"}, {"id", 0}, {"ok", false}, {"error", "non connecté"}}));
  EXPECT_EQ(next(), (json{{"type", "scanResult"}, {"found", false}, {"reason", "unsupported"}}));
  // Arming without Bluetooth says nothing; the status shows it.
  child->write("{\"type\":\"arm\"}\n{\"type\":\"status\"}\n");
  json armed = status(false);
  armed["armed"] = true;
  EXPECT_EQ(next(), armed);
}

TEST_F(BluetoothProcess, TheRememberedRecorderIsReadFromAndForgottenInTheConfigurationDirectory) {
  fs::create_directories(config.defaultsFile().parent_path());
  std::ofstream(config.defaultsFile())
      << R"({"knownRecorder":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"})";
  start();
  skipStart();
  child->write("{\"type\":\"status\"}\n{\"type\":\"forget\"}\n{\"type\":\"status\"}\n");
  EXPECT_EQ(next(), status(true));
  EXPECT_EQ(next(), status(false));
  std::ifstream in(config.defaultsFile());
  EXPECT_FALSE(json::parse(in).contains("knownRecorder"));
}

TEST_F(BluetoothProcess, ADeeplyNestedRequestDoesNotCrashIt) {
  start();
  skipStart();
  // Under 1 MB; "forget" answers nothing, so only the next line's answer is awaited.
  const std::size_t depth = 300000;
  std::string line =
      "{\"type\":\"forget\",\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}\n";
  ASSERT_TRUE(child->write(line));
  ASSERT_TRUE(child->write("{\"type\":\"status\"}\n"));
  EXPECT_EQ(next(), status(false));
  EXPECT_TRUE(child->running());
}

TEST_F(BluetoothProcess, EndOfInputExitsWithStatusZeroEvenMidLine) {
  start();
  skipStart();
  child->write("{\"type\":\"sta");
  child->closeInput();
  EXPECT_EQ(child->wait(kTimeout), 0);
  EXPECT_FALSE(child->nextLine(kQuiet)) << "the unfinished line must not be served";
}

TEST_F(BluetoothProcess, SurvivesAHostThatClosedTheEventPipe) {
  start();
  skipStart();
  child->closeEvents();
  child->write("{\"type\":\"status\"}\n{\"type\":\"scan\"}\n{\"type\":\"nope\"}\n");
  child->closeInput();
  EXPECT_EQ(child->wait(kTimeout), 0) << "a closed event pipe must not kill the program";
}

}  // namespace
