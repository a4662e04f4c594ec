#include "helper/core/commands.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::helper {
namespace {

Command routeLine(const char* line) {
  auto request = decodeRequest(line);
  EXPECT_TRUE(request) << line;
  return route(request.value_or(HelperRequest{}));
}

TEST(Route, AppliesTheDefaultsOfEveryRequest) {
  struct Case {
    const char* line;
    Command expected;
  };
  const Case cases[] = {
      {R"({"type":"updateShortcuts"})", cmd::UpdateShortcuts{{}, 200.0, 300.0}},
      {R"({"type":"updateShortcuts","shortcuts":null,"holdMs":null,"doubleTapMs":null})",
       cmd::UpdateShortcuts{{}, 200.0, 300.0}},
      {R"({"type":"updateShortcuts","shortcuts":[{"id":"a","keyCode":61,"gestures":["tap"]}],
          "holdMs":150,"doubleTapMs":250.5})",
       cmd::UpdateShortcuts{{{"a", 61, {"tap"}}}, 150.0, 250.5}},
      {R"({"type":"captureKey"})", cmd::CaptureKey{false}},
      {R"({"type":"captureKey","enabled":null})", cmd::CaptureKey{false}},
      {R"({"type":"captureKey","enabled":true})", cmd::CaptureKey{true}},
      {R"({"type":"getAccessibilityStatus"})", cmd::GetAccessibilityStatus{}},
      {R"({"type":"requestAccessibilityPermission"})", cmd::RequestAccessibilityPermission{}},
      {R"({"type":"probeAccessibility"})", cmd::ProbeAccessibility{}},
      {R"({"type":"pasteText"})", cmd::PasteText{"", true}},
      {R"({"type":"pasteText","text":"Bonjour","restoreClipboard":false})",
       cmd::PasteText{"Bonjour", false}},
      {R"({"type":"observeEdits","text":"abc"})", cmd::ObserveEdits{"abc", 15000}},
      {R"({"type":"observeEdits","timeoutMs":0})", cmd::ObserveEdits{"", 0}},
      {R"({"type":"cancelObserveEdits"})", cmd::CancelObserveEdits{}},
      {R"({"type":"getContext"})", cmd::GetContext{0, 120, false}},
      {R"({"type":"getContext","requestId":42,"maxChars":20,"rich":true})",
       cmd::GetContext{42, 20, true}},
      {R"({"type":"setAudioDucked","enabled":true})",
       cmd::SetAudioDucked{true, 0.0f, 0.12f, 0.0, {}}},
      {R"({"type":"setAudioDucked","enabled":true,"level":0.3,"rampMs":250,"delayMs":400,
          "ownPids":[123,123,456]})",
       cmd::SetAudioDucked{true, 0.3f, 0.25f, 0.4, {123, 456}}},
      {R"({"type":"setAudioDucked"})", cmd::SetAudioDucked{false, 0.0f, 0.12f, 0.0, {}}},
      {R"({"type":"setAudioDucked","level":1e300,"rampMs":-1e300})",
       cmd::SetAudioDucked{false,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           0.0,
                           {}}},
      {R"({"type":"watchScreenAnchor","enabled":true})", cmd::WatchScreenAnchor{true}},
      {R"({"type":"watchSettingsWindow"})", cmd::WatchSettingsWindow{false}},
      {R"({"type":"watchPaste","enabled":true})", cmd::WatchPaste{true}},
      {R"({"type":"shutdown"})", cmd::Shutdown{}},
      {R"({"type":"Shutdown"})", cmd::Unknown{"Shutdown"}},
      {R"({"type":"getcontext"})", cmd::Unknown{"getcontext"}},
      {R"({"type":""})", cmd::Unknown{""}},
  };
  for (const auto& c : cases) EXPECT_EQ(routeLine(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace corvane::helper
