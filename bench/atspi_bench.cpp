// The AT-SPI backend under the real services, side by side with the bare libatspi calls they
// stand for, on the GTK fixture app: the direct write of 500 characters against one
// insert_text, and context capture against two range reads of the same size, as the text
// grows. Needs the test desktop session (accessibility bus and display).
#include <atspi/atspi.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "helper/context/context_service.h"
#include "helper/paste/paste_service.h"
#include "platform/atspi/atspi_accessibility.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_key_synthesis.h"
#include "tests/x11/atspi_support.h"
#include "tests/x11/fixture_app.h"

namespace corvane::helper {
namespace {

class CountingSink final : public EventSink {
 public:
  void send(const HelperEvent&) override { ++sent; }
  std::int64_t sent = 0;
};

// The fixture app with `widget` focused, the backend, and the services over it.
struct Session {
  explicit Session(const char* widget) : widget(widget) {
    if (!app.ready() || !ax || !app.focus(widget)) return;
    ready = testing::awaitFocusedRole(*ax,
                                      std::string(widget) == "view" ? "AXTextArea" : "AXTextField");
  }
  // The focused widget as libatspi's own object, for the bare calls.
  AtspiAccessible* focusedObject() {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    for (int i = 0; !found && i < atspi_accessible_get_child_count(desktop, nullptr); ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!app) continue;
      if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == this->app.pid()) {
        AtspiMatchRule* rule = nullptr;
        AtspiStateSet* states = atspi_state_set_new(nullptr);
        atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
        rule = atspi_match_rule_new(
            states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
            ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
        AtspiCollection* collection = atspi_accessible_get_collection_iface(app);
        GArray* matches = atspi_collection_get_matches(
            collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, nullptr);
        if (matches && matches->len > 0) found = g_array_index(matches, AtspiAccessible*, 0);
        if (matches) g_array_free(matches, TRUE);
        g_object_unref(collection);
        g_object_unref(rule);
        g_object_unref(states);
      }
      g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
  }

  const char* widget;
  testing::SessionAccessibility session{true};
  testing::FixtureApp app{"Banc"};
  std::unique_ptr<atspi::AtspiAccessibility> ax = testing::openAtspi();
  bool ready = false;
  testing::ManualLoop loop;
  CountingSink events;
  testing::FakeWorkspace workspace{loop};
  testing::FakePasteboard pasteboard;
  testing::RecordingKeySynthesis keys{loop};
};

// 500 characters (code points).
const std::string kText = [] {
  std::string text;
  while (g_utf8_strlen(text.c_str(), -1) < 500) text += "voici la dictée ";
  const char* start = text.c_str();
  return std::string(start, static_cast<size_t>(g_utf8_offset_to_pointer(start, 500) - start));
}();

gint countOf(AtspiAccessible* object) {
  AtspiText* text = atspi_accessible_get_text_iface(object);
  const gint count = atspi_text_get_character_count(text, nullptr);
  g_object_unref(text);
  return count;
}

void resetEntry(AtspiAccessible* entry) {
  AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(entry);
  atspi_editable_text_set_text_contents(editable, "", nullptr);
  g_object_unref(editable);
}

// `paste` through the service: secure-field check, verdict, direct write, outcome.
void BM_DirectWrite500(benchmark::State& state) {
  Session session("entry");
  if (!session.ready) return state.SkipWithError("no focused entry on the accessibility bus");
  PasteService service{session.loop,      session.loop,       session.events, *session.ax,
                       session.workspace, session.pasteboard, session.keys};
  AtspiAccessible* entry = session.focusedObject();
  bool written = true;
  for (auto _ : state) {
    service.paste(kText, true);
    session.loop.runUntilIdle();
    state.PauseTiming();
    written = written && countOf(entry) == 500;
    resetEntry(entry);
    state.ResumeTiming();
  }
  if (session.events.sent != static_cast<std::int64_t>(state.iterations()))
    state.SkipWithError("a paste did not end at once");
  if (!written) state.SkipWithError("a paste did not write directly");
  g_object_unref(entry);
}
BENCHMARK(BM_DirectWrite500)->Unit(benchmark::kMicrosecond);

void BM_RawInsertText500(benchmark::State& state) {
  Session session("entry");
  if (!session.ready) return state.SkipWithError("no focused entry on the accessibility bus");
  AtspiAccessible* entry = session.focusedObject();
  AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(entry);
  for (auto _ : state) {
    atspi_editable_text_insert_text(editable, 0, kText.c_str(), static_cast<gint>(kText.size()),
                                    nullptr);
    state.PauseTiming();
    resetEntry(entry);
    state.ResumeTiming();
  }
  g_object_unref(editable);
  g_object_unref(entry);
}
BENCHMARK(BM_RawInsertText500)->Unit(benchmark::kMicrosecond);

// A view holding `length` characters with the caret in the middle.
std::unique_ptr<Session> viewOf(std::int64_t length, AtspiAccessible** view) {
  auto session = std::make_unique<Session>("view");
  if (!session->ready) return session;
  // Lines of 80 characters: one line of millions would cost the view's layout, not the reads.
  std::string text;
  while (static_cast<std::int64_t>(text.size()) < length) text += std::string(79, 'a') + "\n";
  text.resize(static_cast<size_t>(length));
  *view = session->focusedObject();
  if (!*view) {
    session->ready = false;
    return session;
  }
  atspi_set_timeout(60'000, -1);  // the setup only: filling a view with megabytes
  AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(*view);
  atspi_editable_text_set_text_contents(editable, text.c_str(), nullptr);
  g_object_unref(editable);
  AtspiText* chars = atspi_accessible_get_text_iface(*view);
  atspi_text_set_caret_offset(chars, static_cast<gint>(length / 2), nullptr);
  g_object_unref(chars);
  return session;
}

// "getContext" with the largest budget (400 units each side), not rich.
void BM_GetContext(benchmark::State& state) {
  AtspiAccessible* view = nullptr;
  auto session = viewOf(state.range(0), &view);
  if (!session->ready) return state.SkipWithError("no focused view on the accessibility bus");
  ContextService service{session->events, *session->ax, session->workspace};
  for (auto _ : state) service.capture(1, 400, false);
  g_object_unref(view);
}
BENCHMARK(BM_GetContext)->Arg(2'000)->Arg(200'000)->Arg(2'000'000)->Unit(benchmark::kMicrosecond);

void BM_RawTwoRangeReads(benchmark::State& state) {
  AtspiAccessible* view = nullptr;
  auto session = viewOf(state.range(0), &view);
  if (!session->ready) return state.SkipWithError("no focused view on the accessibility bus");
  AtspiText* chars = atspi_accessible_get_text_iface(view);
  const auto caret = static_cast<gint>(state.range(0) / 2);
  for (auto _ : state) {
    g_free(atspi_text_get_text(chars, caret - 400, caret, nullptr));
    g_free(atspi_text_get_text(chars, caret, caret + 400, nullptr));
  }
  g_object_unref(chars);
  g_object_unref(view);
}
BENCHMARK(BM_RawTwoRangeReads)
    ->Arg(2'000)
    ->Arg(200'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane::helper

BENCHMARK_MAIN();
