#pragma once

// The real helper as the host drives it, for the desktop tests: started, asked, and shut down
// before the test's applications go.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/helper_start.h"
#include "tools/host_process.h"

namespace corvane::testing {

using nlohmann::json;

// Generous: the suite must hold on a loaded machine.
inline constexpr double kHelperTimeout = 10.0;

// Polls `condition` every 50 ms until it holds or `seconds` passed.
template <class Condition>
bool eventually(Condition condition, double seconds = kHelperTimeout) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The real helper as the host drives it, and the events it sent.
class HelperEvents : public ::testing::Test {
 protected:
  // Reads the helper's start, which must come in order.
  void startHelper() {
    helper.emplace(HELPER_PATH);
    ASSERT_TRUE(helper->running());
    HelperStart start = readHelperStart(*helper, kHelperTimeout);
    startup = start.events;
    ASSERT_EQ(start.fault, "") << json(startup).dump();
  }
  // Ends the helper before the fixture's applications and session settings go.
  void TearDown() override {
    if (!helper) return;
    // What the helper said on the way tells why a check failed.
    if (HasFailure())
      for (const json& event : seen) std::cerr << "helper said: " << event.dump() << '\n';
    helper->write("{\"type\":\"shutdown\"}\n");
    helper->wait(kHelperTimeout);
    helper.reset();
  }

  json next(double timeout = kHelperTimeout) {
    auto line = helper->nextLine(timeout);
    return line ? json::parse(*line) : json(nullptr);
  }
  // The next event of this type; logs and other events on the way are kept in `seen`.
  json awaitType(const std::string& type, double timeout = kHelperTimeout) {
    for (json event = next(timeout); event != nullptr; event = next(timeout)) {
      if (event["type"] == type) return event;
      seen.push_back(event);
    }
    return nullptr;
  }
  void request(const json& line) { ASSERT_TRUE(helper->write(line.dump() + "\n")); }

  std::optional<tools::HostProcess> helper;
  std::vector<json> startup;
  std::vector<json> seen;
};

}  // namespace corvane::testing
