// The paste service's own decision cost up to the direct write, against fakes that answer at
// once, and the clipboard snapshot and restore around a 10 MB item.
#include <benchmark/benchmark.h>

#include "helper/paste/paste_service.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_key_synthesis.h"

namespace corvane::helper {
namespace {

// Counts events without encoding them: the channel's cost is not the service's.
class CountingSink final : public EventSink {
 public:
  void send(const HelperEvent&) override { ++sent; }
  std::int64_t sent = 0;
};

struct Desktop {
  testing::ManualLoop loop;
  CountingSink events;
  testing::FakeAccessibility ax;
  testing::FakeWorkspace workspace{loop};
  testing::FakePasteboard pasteboard;
  testing::RecordingKeySynthesis keys{loop};
  PasteService service{loop, loop, events, ax, workspace, pasteboard, keys};
};

// A native editor in front with a text field that accepts the write: secure-field check,
// modifier probe, remote check, verdict and direct write, ending with the outcome.
void BM_PasteUpToDirectWrite(benchmark::State& state) {
  Desktop desktop;
  desktop.workspace.add({10, std::string("com.example.editor"), std::string("Editor"),
                         std::string("/Applications/Editor.app")});
  desktop.workspace.frontmostPid = 10;
  auto field = testing::FakeAccessibility::makeElement("field");
  field->set(axattr::role, std::string("AXTextArea"));
  field->settable.insert(axattr::selectedText);
  field->setCodes[axattr::selectedText] = axcode::success;  // accept without storing
  desktop.ax.focus(field);
  const std::string text = "Bonjour, voici la transcription de la dictée.";
  for (auto _ : state) {
    desktop.service.paste(text, true);
    field->writes.clear();
  }
  if (desktop.events.sent != static_cast<std::int64_t>(state.iterations()))
    state.SkipWithError("a paste did not end with the direct write");
}
BENCHMARK(BM_PasteUpToDirectWrite);

// The same port calls without the service, to tell the fakes' share of the figure above.
void BM_PortCallsOfThatPasteAlone(benchmark::State& state) {
  Desktop desktop;
  desktop.workspace.add({10, std::string("com.example.editor"), {}, {}});
  desktop.workspace.frontmostPid = 10;
  auto field = testing::FakeAccessibility::makeElement("field");
  field->set(axattr::role, std::string("AXTextArea"));
  field->settable.insert(axattr::selectedText);
  field->setCodes[axattr::selectedText] = axcode::success;
  desktop.ax.focus(field);
  auto& ax = desktop.ax;
  const std::string text = "Bonjour, voici la transcription de la dictée.";
  auto focusedElement = [&](double timeout) {
    auto root = ax.systemWide();
    ax.setMessagingTimeout(root, timeout);
    auto focused = *ax.copyAttribute(root, axattr::focusedUIElement).as<AXElement>();
    ax.setMessagingTimeout(focused, timeout);
    return focused;
  };
  for (auto _ : state) {
    // Secure-field check, modifier probe, remote check.
    benchmark::DoNotOptimize(ax.copyAttribute(focusedElement(0.3), axattr::subrole));
    benchmark::DoNotOptimize(desktop.keys.heldModifiers());
    benchmark::DoNotOptimize(desktop.workspace.frontmostApplication());
    // Verdict.
    auto focused = focusedElement(0.3);
    benchmark::DoNotOptimize(ax.attributeNames(focused));
    benchmark::DoNotOptimize(ax.copyAttribute(focused, axattr::role));
    // Direct write.
    focused = focusedElement(0.5);
    benchmark::DoNotOptimize(ax.attributeNames(focused));
    benchmark::DoNotOptimize(desktop.workspace.frontmostApplication());
    benchmark::DoNotOptimize(ax.isAttributeSettable(focused, axattr::selectedText));
    benchmark::DoNotOptimize(ax.setAttribute(focused, axattr::selectedText, text));
    desktop.events.send(ev::PasteOutcome{true, 0, std::nullopt});
    field->writes.clear();
  }
}
BENCHMARK(BM_PortCallsOfThatPasteAlone);

// Snapshot of a clipboard holding one 10 MB item, the offered item written in its place, and
// the restore that writes the 10 MB back. Nothing reads the offer.
void BM_CaptureAndRestore10MB(benchmark::State& state) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  Desktop desktop;
  desktop.ax.trusted = false;  // no direct write: straight to the pasteboard
  desktop.pasteboard.userCopies(
      {{{"public.tiff", std::string(kSize, '\x5a')}, {"public.utf8-plain-text", "image"}}});
  for (auto _ : state) {
    desktop.service.paste("texte", true);
    desktop.service.restore(desktop.pasteboard);
    state.PauseTiming();
    desktop.loop.advance(PasteService::claimTimeout);
    state.ResumeTiming();
  }
  if (desktop.pasteboard.contents().front().at("public.tiff").size() != kSize)
    state.SkipWithError("the clipboard did not come back");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_CaptureAndRestore10MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::helper

BENCHMARK_MAIN();
