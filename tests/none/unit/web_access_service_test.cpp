/*
 * Checks the service that switches on an accessibility attribute in other applications so that
 * their web content can be read. Starting it handles the frontmost application and then each one
 * that is activated; restoring switches off what it switched on and ends the listening. Known
 * browsers get one attribute and other applications another. The fakes record reads, writes and
 * timeouts, so the tests can tell an application that was skipped from one that refused.
 */
#include "helper/watchers/web_access_service.h"

#include <gtest/gtest.h>

#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeElement;
using testing::FakeWorkspace;
using testing::ManualLoop;
using testing::RecordingSink;
using Writes = std::vector<std::pair<std::string, AXValue>>;

constexpr std::int32_t kSelf = 4242;
constexpr std::int32_t kHost = 4000;
constexpr std::int32_t kChrome = 700;
constexpr std::int32_t kNotes = 701;
const char* const kEnhanced = "AXEnhancedUserInterface";
const char* const kManual = "AXManualAccessibility";

json log(const char* level, const std::string& message) {
  return {{"type", "log"}, {"level", level}, {"message", message}};
}

class WebAccessTest : public ::testing::Test {
 protected:
  ManualLoop loop;
  RecordingSink events;
  FakeAccessibility ax;
  FakeWorkspace workspace{loop};
  WebAccessService service{events, ax, workspace, ProcessIds{kSelf, kHost}};

  // An application whose attribute reads `initially` and may be switched on.
  std::shared_ptr<FakeElement> app(std::int32_t pid, std::optional<std::string> bundle,
                                   const char* attribute, bool initially = false) {
    workspace.add({pid, std::move(bundle), std::string("App"), {}});
    auto element = ax.app(pid);
    element->set(attribute, initially);
    // Reading and writing are separate in the fake: an attribute that is set but not listed as
    // settable can be read, while a write to it is recorded and refused.
    element->settable.insert(attribute);
    return element;
  }
  void activate(std::int32_t pid) {
    // The activation reaches the service through the loop, so it has to run before a test looks at
    // the result.
    workspace.bringToFront(pid);
    loop.runUntilIdle();
  }
};

TEST_F(WebAccessTest, StartOpensTheFrontmostApplicationAndActivationsOpenEachOnce) {
  auto chrome = app(kChrome, "com.google.Chrome", kEnhanced);
  auto notes = app(kNotes, "com.example.notes", kManual);
  // Set directly, without an activation, so only start itself can have found this application.
  workspace.frontmostPid = kChrome;
  service.start();
  EXPECT_EQ(chrome->writes, (Writes{{kEnhanced, true}}));
  EXPECT_EQ(chrome->lastCallTimeout, 0.2);
  EXPECT_EQ(events.take(),
            std::vector<json>{log("info",
                                  "accessibilité web ouverte (AXEnhancedUserInterface) dans "
                                  "com.google.Chrome")});

  // Coming back to an application that was already handled causes neither a second write nor a
  // second log entry.
  activate(kNotes);
  activate(kChrome);
  activate(kNotes);
  EXPECT_EQ(chrome->writes.size(), 1u) << "Chrome is handled once";
  EXPECT_EQ(notes->writes, (Writes{{kManual, true}}));
  EXPECT_EQ(events.take(),
            std::vector<json>{log("info",
                                  "accessibilité web ouverte (AXManualAccessibility) dans "
                                  "com.example.notes")});
}

// The count of reads is checked because these processes must not even be queried. Zero and
// negative pids are refused, the helper and its host are recognised by pid whatever their bundle,
// and the last two rows by bundle: com.corvane itself and names below it.
TEST_F(WebAccessTest, TheHostTheHelperAndOwnApplicationsAreLeftAlone) {
  struct Case {
    std::int32_t pid;
    std::optional<std::string> bundle;
  };
  for (const Case& c :
       {Case{0, "com.example.a"}, Case{-3, "com.example.a"}, Case{kSelf, "com.example.a"},
        Case{kHost, "com.example.host"}, Case{800, "com.corvane.app"}, Case{801, "com.corvane"}}) {
    service.open({c.pid, c.bundle, std::string("App"), {}});
    EXPECT_EQ(ax.app(c.pid)->reads, 0) << c.pid;
  }
  EXPECT_TRUE(events.take().empty());
}

// Restoring covers only what the service switched on itself, so an attribute that was already on
// keeps its value.
TEST_F(WebAccessTest, AnAttributeAlreadyOnIsNeitherSetNorSwitchedOffLater) {
  auto chrome = app(kChrome, "com.google.Chrome", kEnhanced, true);
  service.open(workspace.running.back());
  service.restore();
  EXPECT_TRUE(chrome->writes.empty());
  EXPECT_TRUE(events.take().empty());
}

// A refusal is logged for a browser and passed over in silence for other applications. An
// attribute that cannot be read stops the service for a browser, but elsewhere the write is still
// tried. Bundle names are compared with case, so com.google.chrome is handled as an ordinary
// application.
TEST_F(WebAccessTest, OutcomesOfSwitchingOn) {
  struct Case {
    const char* name;
    std::optional<std::string> bundle;
    std::function<void(FakeElement&)> setUp;
    std::size_t writes;
    std::vector<json> logs;
  };
  const std::vector<Case> cases = {
      {"no bundle identifier",
       std::nullopt,
       [](FakeElement& e) {
         e.set(kManual, false);
         e.settable.insert(kManual);
       },
       1,
       {log("info", "accessibilité web ouverte (AXManualAccessibility) dans ")}},
      {"browser refuses",
       "com.brave.Browser",
       [](FakeElement& e) { e.set(kEnhanced, false); },
       1,
       {log("warn", "accessibilité web refusée (AXEnhancedUserInterface) par com.brave.Browser")}},
      {"browser without the attribute", "com.vivaldi.Vivaldi", [](FakeElement&) {}, 0, {}},
      {"other application refuses",
       "com.example.notes",
       [](FakeElement& e) { e.set(kManual, false); },
       1,
       {}},
      {"other application with an unreadable attribute that accepts it",
       "com.example.notes",
       [](FakeElement& e) { e.settable.insert(kManual); },
       1,
       {log("info", "accessibilité web ouverte (AXManualAccessibility) dans com.example.notes")}},
      {"browser names match exactly",
       "com.google.chrome",
       [](FakeElement& e) { e.settable.insert(kManual); },
       1,
       {log("info", "accessibilité web ouverte (AXManualAccessibility) dans com.google.chrome")}},
  };
  std::int32_t pid = 900;
  for (const Case& c : cases) {
    // A new pid for each row is essential, since an application already seen would be skipped.
    ++pid;
    auto element = ax.app(pid);
    c.setUp(*element);
    service.open({pid, c.bundle, std::nullopt, {}});
    EXPECT_EQ(element->writes.size(), c.writes) << c.name;
    EXPECT_EQ(events.take(), c.logs) << c.name;
  }
}

// Pids 1000 to 1499 fill the set with 500 entries, and one visit to an application without the
// attribute costs two reads. Pid 1500 then empties the set without being kept itself, so the next
// visit to 1000 and to 1500 raises each count from 2 to 4.
TEST_F(WebAccessTest, The501stApplicationEmptiesTheSeenSet) {
  for (std::int32_t pid = 1000; pid < 1500; ++pid)
    service.open({pid, std::string("com.example.a"), std::nullopt, {}});
  service.open({1000, std::string("com.example.a"), std::nullopt, {}});
  EXPECT_EQ(ax.app(1000)->reads, 2) << "still seen: not read again";

  service.open({1500, std::string("com.example.a"), std::nullopt, {}});
  service.open({1000, std::string("com.example.a"), std::nullopt, {}});
  service.open({1500, std::string("com.example.a"), std::nullopt, {}});
  EXPECT_EQ(ax.app(1000)->reads, 4) << "forgotten, handled again";
  EXPECT_EQ(ax.app(1500)->reads, 4) << "the 501st is forgotten too";
}

TEST_F(WebAccessTest, RestoreSwitchesOffWhatItOpenedAndStopsListening) {
  auto chrome = app(kChrome, "com.google.Chrome", kEnhanced);
  auto notes = app(kNotes, "com.example.notes", kManual);
  auto later = app(702, "com.example.later", kManual);
  service.start();
  activate(kChrome);
  activate(kNotes);
  // Cleared so that the 0.2 seen later must come from restore and not from the earlier opening.
  chrome->lastCallTimeout.reset();
  // The write that switches this one off will fail. It is still attempted, and the failure leaves
  // no log entry.
  ax.app(kNotes)->setCodes[kManual] = axcode::invalidElement;  // it quit meanwhile
  events.take();

  service.restore();
  EXPECT_EQ(chrome->writes, (Writes{{kEnhanced, true}, {kEnhanced, false}}));
  EXPECT_EQ(chrome->lastCallTimeout, 0.2);
  EXPECT_EQ(notes->writes, (Writes{{kManual, true}, {kManual, false}}));

  // Neither a new activation nor a second restore has any effect once the first restore has run.
  activate(702);
  service.restore();
  EXPECT_TRUE(later->writes.empty()) << "no more activations handled";
  EXPECT_EQ(chrome->writes.size(), 2u) << "nothing left to switch off";
  EXPECT_TRUE(events.take().empty());
}

TEST_F(WebAccessTest, WithoutTrustStartDoesNothing) {
  auto chrome = app(kChrome, "com.google.Chrome", kEnhanced);
  workspace.frontmostPid = kChrome;
  ax.trusted = false;
  service.start();
  // Trust is back before the activation, so the absence of writes shows that start never began
  // listening, not that the application was out of reach at that moment.
  ax.trusted = true;
  activate(kChrome);
  EXPECT_TRUE(chrome->writes.empty());
}

}  // namespace
}  // namespace corvane::helper
