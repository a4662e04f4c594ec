// pasteText through the real helper on a machine without a desktop: no accessibility, no
// application to read the clipboard, no key events.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/support/helper_start.h"
#include "tools/host_process.h"

namespace {

using corvane::tools::HostProcess;
using nlohmann::json;

constexpr double kTimeout = 10.0;

json next(HostProcess& helper) {
  auto line = helper.nextLine(kTimeout);
  if (!line) {
    ADD_FAILURE() << "no event within " << kTimeout << " s";
    return nullptr;
  }
  return json::parse(*line);
}

TEST(PasteProcess, AnUnreadPasteIsReportedAfterTheClaimTimeout) {
  corvane::testing::leaveDesktopSession();  // the machine without a desktop this test describes
  HostProcess helper(HELPER_PATH);
  auto start = corvane::testing::readHelperStart(helper, kTimeout);
  ASSERT_EQ(start.fault, "") << json(start.events).dump();
  helper.write(R"({"type":"pasteText"})"
               "\n");
  EXPECT_EQ(next(helper), (json{{"type", "pasteOutcome"},
                                {"requested", false},
                                {"elapsedMs", 0},
                                {"reason", "texte vide"}}));

  helper.write(R"({"type":"pasteText","text":"bonjour","restoreClipboard":true})"
               "\n");
  EXPECT_EQ(
      next(helper),
      (json{{"type", "log"},
            {"level", "warn"},
            {"message", "Collage probablement raté : aucune application n'a réclamé le contenu"}}));
  EXPECT_EQ(next(helper), (json{{"type", "pasteOutcome"},
                                {"requested", false},
                                {"elapsedMs", 1200},
                                {"reason", "contenu jamais réclamé"}}));
  helper.write(R"({"type":"shutdown"})"
               "\n");
  EXPECT_EQ(helper.wait(kTimeout), 0);
}

}  // namespace
