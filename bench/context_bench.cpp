// Cost of the context and observation work on large field values: the changed span of two
// 200000-character values, the last poll of an observation on such a value, and a capture
// on a 200000-unit field by range queries and from the whole value.
#include <benchmark/benchmark.h>

#include <string>

#include "helper/context/context_service.h"
#include "helper/context/edit_span.h"
#include "helper/context/observation_service.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_text_field.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"

namespace corvane::helper {
namespace {

using testing::FakeAccessibility;
using testing::FakeTextField;
using testing::FakeWorkspace;
using testing::ManualLoop;

constexpr std::size_t kLength = 200000;

class CountingSink final : public EventSink {
 public:
  void send(const HelperEvent&) override { ++sent; }
  int sent = 0;
};

// Words with accented letters, spaces between them; exactly `length` characters.
std::string prose(std::size_t length) {
  static const char* const words[] = {"le", "rapport", "était", "prêt", "à", "être", "envoyé"};
  std::string text;
  for (std::size_t i = 0; text.size() < 3 * length; ++i) (text += words[i % 7]) += ' ';
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    bool startsCharacter = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (startsCharacter && characters++ == length) break;
  }
  text.resize(end);
  return text;
}

// The same text with a word near the middle replaced by another of as many characters.
std::string withOneWordChanged(const std::string& text) {
  std::size_t at = text.find("rapport", text.size() / 2);
  return text.substr(0, at) + "corrigé" + text.substr(at + 7);
}

void BM_ChangedSpan(benchmark::State& state) {
  const std::string baseline = prose(kLength);
  const std::string latest = withOneWordChanged(baseline);
  for (auto _ : state) benchmark::DoNotOptimize(changedSpan(baseline, latest));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * baseline.size()));
}
BENCHMARK(BM_ChangedSpan)->Unit(benchmark::kMillisecond);

// observe (search for the inserted text), then the one poll that reads the edited value,
// compares it and concludes with the span.
void BM_ObservationLastPoll(benchmark::State& state) {
  const std::string baseline = prose(kLength);
  const std::string latest = withOneWordChanged(baseline);
  const std::string pasted = baseline.substr(baseline.size() - 60);
  ManualLoop loop;
  CountingSink events;
  FakeAccessibility ax;
  FakeWorkspace workspace{loop};
  ObservationService service{loop, loop, events, ax, workspace};
  auto field = FakeAccessibility::makeElement("field");
  ax.focus(field);
  for (auto _ : state) {
    field->set(axattr::value, baseline);
    service.observe(pasted, 0);
    field->set(axattr::value, latest);
    loop.advance(ObservationService::pollInterval);
  }
  if (events.sent != static_cast<int>(state.iterations())) state.SkipWithError("no event");
}
BENCHMARK(BM_ObservationLastPoll)->Unit(benchmark::kMillisecond);

void captureLargeField(benchmark::State& state, bool byRanges) {
  ManualLoop loop;
  CountingSink events;
  FakeAccessibility ax;
  FakeWorkspace workspace{loop};
  ContextService service{events, ax, workspace};
  FakeTextField field;
  field.setText(prose(kLength));  // mostly one unit per character
  field.select(100000, 12);
  if (!byRanges) field.refuseRanges();
  ax.focus(field.element);
  for (auto _ : state) service.capture(1, ContextService::maxBudget, false);
  if (events.sent != static_cast<int>(state.iterations())) state.SkipWithError("no event");
}

void BM_CaptureByRanges(benchmark::State& state) {
  captureLargeField(state, true);
}
BENCHMARK(BM_CaptureByRanges)->Unit(benchmark::kMicrosecond);

void BM_CaptureFromWholeValue(benchmark::State& state) {
  captureLargeField(state, false);
}
BENCHMARK(BM_CaptureFromWholeValue)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane::helper

BENCHMARK_MAIN();
