#pragma once

// The real helper as its host drives it in end-to-end tests: JSON requests in, one JSON event a
// line out, its start read in order and kept, a clean shutdown at the end.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/helper_start.h"
#include "tools/host_process.h"

namespace corvane::testing {

class HelperFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;
  static constexpr double kEventTimeout = 10.0;

  // Starts the helper at `path` and reads its start, which must come in order.
  void startHelper(const std::string& path) {
    helper_.emplace(path);
    ASSERT_TRUE(helper_->running());
    HelperStart start = readHelperStart(*helper_, kEventTimeout);
    start_ = start.events;
    ASSERT_EQ(start.fault, "") << json(start_).dump();
  }
  void TearDown() override {
    if (!helper_ || !helper_->running()) return;
    send({{"type", "shutdown"}});
    EXPECT_EQ(helper_->wait(kEventTimeout), 0);
  }

  json next(double timeout = kEventTimeout) {
    auto line = helper_->nextLine(timeout);
    return line ? json::parse(*line) : json(nullptr);
  }
  // The next event of `type`; others before it are skipped.
  json nextOfType(const std::string& type) {
    for (json event = next(); event != nullptr; event = next())
      if (event["type"] == type) return event;
    return nullptr;
  }
  // Every event until none came for `seconds`.
  std::vector<json> quietLines(double seconds) {
    std::vector<json> events;
    for (const std::string& line : helper_->linesUntilQuiet(seconds))
      events.push_back(json::parse(line));
    return events;
  }
  void send(const json& request) { helper_->write(request.dump() + "\n"); }

  std::optional<tools::HostProcess> helper_;
  std::vector<json> start_;  // up to the ports log after "ready"
};

}  // namespace corvane::testing
