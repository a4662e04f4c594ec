// The main of every test program. Each program is built for the session its tests need (or
// told another one in CORVANE_TEST_SESSION, as ctest does when a session runs them again);
// outside that session it runs nothing, says where its tests run, and exits with the status
// ctest counts as a skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/session_table.h"

namespace {

using corvane::testing::kSessions;
using corvane::testing::SessionRow;

constexpr int kSkipped = 77;  // SKIP_RETURN_CODE in tests/session_test.cmake

const SessionRow* findSession(std::string_view name) {
  for (const auto& row : kSessions)
    if (name == row.name) return &row;
  return nullptr;
}

// Inside a session its script has set the variable of its row ("NAME=VALUE") to that value.
bool inside(const SessionRow& row) {
  const std::string_view marker = row.marker;
  const auto equals = marker.find('=');
  if (equals == std::string_view::npos) return true;  // the session of no session
  const char* value = std::getenv(std::string(marker.substr(0, equals)).c_str());
  return value && marker.substr(equals + 1) == value;
}

std::string wantedSession() {
  const char* told = std::getenv("CORVANE_TEST_SESSION");
  return told && *told ? told : CORVANE_TEST_SESSION_NAME;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const std::string name = wantedSession();
  const SessionRow* row = findSession(name);
  if (!row) {
    std::cerr << "no session " << name << " in tests/sessions\n";
    return 1;
  }
  if (!inside(*row)) {
    std::cout << "Skipped: not in the " << row->name << " session; these tests run inside `bash "
              << row->command << " CMD`\n";
    return kSkipped;
  }
  return RUN_ALL_TESTS();
}
