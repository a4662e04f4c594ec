// The real helper in the X session pastes through the clipboard: the text reaches a GTK
// application exactly, and the user's clipboard comes back exactly as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/support/helper_start.h"
#include "tests/x11/clipboard_peer.h"
#include "tests/x11/fixture_app.h"
#include "tests/x11/image_pixels.h"
#include "tests/x11/x11_peer.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using tools::HostProcess;

constexpr double kTimeout = 10.0;

// A text of `size` bytes or a little more, in lines, with accents and emoji throughout.
std::string longText(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "Ligne " + std::to_string(line) + " : déjà vu, ça coûte 5 € 🎉 — fin.\n";
  return text;
}

// As toolkits trap them: a requestor that went away before its answer (the helper exiting
// mid-transfer) is no reason for the test's applications to exit.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

// The data targets an application finds on the clipboard, sorted.
std::vector<std::string> dataTargets(ClipboardPeer& reader) {
  std::vector<std::string> names;
  for (const auto& name : reader.targets().value_or(std::vector<std::string>{}))
    if (name != "TARGETS" && name != "TIMESTAMP" && name != "MULTIPLE" && name != "SAVE_TARGETS")
      names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

class ClipboardPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    XSetErrorHandler(ignoreXError);
    ASSERT_TRUE(user.connected());
    helper.emplace(HELPER_PATH);
    ASSERT_TRUE(helper->running());
    ASSERT_NO_FATAL_FAILURE(readStart());
  }

  void readStart() {
    auto start = readHelperStart(*helper, kTimeout);
    ASSERT_EQ(start.fault, "") << json(start.events).dump();
  }
  json next(double timeout = kTimeout) {
    auto line = helper->nextLine(timeout);
    return line ? json::parse(*line) : json(nullptr);
  }
  // The paste's one outcome; every other line before it is a log.
  json pasteOutcome(double timeout = kTimeout) {
    for (json event = next(timeout); event != nullptr; event = next(timeout)) {
      if (event["type"] == "pasteOutcome") return event;
      EXPECT_EQ(event["type"], "log") << event.dump();
    }
    return nullptr;
  }
  void pasteText(const std::string& text, bool restoreClipboard = true) {
    helper->write(
        json{{"type", "pasteText"}, {"text", text}, {"restoreClipboard", restoreClipboard}}.dump() +
        "\n");
  }
  void startHelper() {
    helper.emplace(HELPER_PATH);
    ASSERT_NO_FATAL_FAILURE(readStart());
  }
  // Resident kilobytes of the helper.
  long helperResidentKb() {
    std::ifstream status("/proc/" + std::to_string(helper->pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
  // Peak resident kilobytes of the helper.
  long helperPeakKb() {
    std::ifstream status("/proc/" + std::to_string(helper->pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
  // Asks for something the main queue answers at once.
  void askStatus() { helper->write(json{{"type", "getAccessibilityStatus"}}.dump() + "\n"); }
  // Events up to the status answer, which must come before any paste outcome: the main queue
  // answers while clipboard reads wait.
  void expectStatusBeforeAnyOutcome() {
    for (json event = next();; event = next()) {
      ASSERT_NE(event, nullptr) << "no status answer";
      ASSERT_NE(event["type"], "pasteOutcome") << event.dump();
      if (event["type"] == "accessibilityStatus") return;
    }
  }
  // Waits until the helper has taken the clipboard from `previous`.
  bool helperTookClipboard(Window previous) {
    return waitUntil([&] {
      Window owner = user.owner();
      return owner != None && owner != previous;
    });
  }

  ClipboardPeer user;  // the user's other applications
  std::optional<HostProcess> helper;
};

// Ctrl+V in a GTK application. Its accessibility bridge is off (in its own environment only)
// so that the helper finds no focused element to write to and takes the clipboard path
// whatever accessibility backend it has.
TEST_F(ClipboardPaste, TextArrivesExactlyAndTheClipboardComesBack) {
  FixtureApp app("Collage", {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app.ready()) << app.error();
  const std::vector<PeerTarget> several = {textTarget("UTF8_STRING", "ce que l'utilisateur avait"),
                                           {"image/png", "image/png", 8, pngLike(50000)}};
  struct Case {
    const char* name;
    std::string text;
    const char* widget;              // an entry holds at most 65535 characters
    std::vector<PeerTarget> before;  // empty: nobody owns the clipboard
    bool ownerExits;                 // once the helper took the clipboard
  };
  const std::vector<Case> cases = {
      {"ASCII, several targets", "Hello, world: 42 (ok)", "entry", several, false},
      {"accents and emoji, empty clipboard",
       "Élève à l'œuvre — ça marche 👍🏽 🇫🇷",
       "entry",
       {},
       false},
      {"100 KB, owner gone", longText(100 * 1024), "view", several, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app.set(c.widget, ""));
    ASSERT_TRUE(app.focus(c.widget));
    if (c.before.empty()) {
      ASSERT_TRUE(user.copy({}));
      user.exitApplication();
    } else {
      ASSERT_TRUE(user.copy(c.before));
    }
    const Window previous = user.owner();
    pasteText(c.text);
    if (c.ownerExits) {
      ASSERT_TRUE(helperTookClipboard(previous));
      user.exitApplication();
    }
    json outcome = pasteOutcome();
    EXPECT_EQ(outcome["requested"], true) << outcome.dump();
    EXPECT_EQ(outcome["reason"], nullptr) << outcome.dump();
    auto texts = app.texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(std::string(c.widget) == "entry" ? texts->entry : texts->view, c.text);
    if (c.before.empty()) {
      EXPECT_EQ(clipboardNow(), std::nullopt);
    } else {
      EXPECT_EQ(clipboardNow(), c.before);
    }
  }
}

// A window that never reads the clipboard: the paste is reported unclaimed and the clipboard
// comes back; when the user copies meanwhile, the user's copy stays.
TEST_F(ClipboardPaste, AnUnclaimedPasteRestoresUnlessTheUserCopied) {
  X11Peer window;
  ASSERT_TRUE(window.showFocusedWindow());
  ASSERT_TRUE(window.becameActive());
  const std::vector<PeerTarget> before = {textTarget("UTF8_STRING", "avant")};
  const std::vector<PeerTarget> copied = {textTarget("UTF8_STRING", "copié entre-temps")};
  const json unclaimed = {{"type", "pasteOutcome"},
                          {"requested", false},
                          {"elapsedMs", 1200},
                          {"reason", "contenu jamais réclamé"}};
  for (bool userCopies : {false, true}) {
    SCOPED_TRACE(userCopies ? "the user copies" : "nobody copies");
    ASSERT_TRUE(user.copy(before));
    const Window previous = user.owner();
    pasteText("jamais collé");
    if (userCopies) {
      ASSERT_TRUE(helperTookClipboard(previous));
      ASSERT_TRUE(user.copy(copied));
    }
    EXPECT_EQ(pasteOutcome(), unclaimed);
    EXPECT_EQ(clipboardNow(), userCopies ? copied : before);
    EXPECT_EQ(user.ownsClipboard(), userCopies);
  }
}

// The helper holds the user's clipboard once the application that copied it has exited; at
// either exit it hands it to the clipboard manager, which serves it from then on.
TEST_F(ClipboardPaste, AtExitTheClipboardGoesToTheClipboardManager) {
  X11Peer window;
  ASSERT_TRUE(window.showFocusedWindow());
  ClipboardPeer manager;
  ASSERT_TRUE(manager.becomeManager());
  const std::vector<PeerTarget> before = {textTarget("UTF8_STRING", "à garder"),
                                          {"image/png", "image/png", 8, pngLike(1000)}};
  for (const char* exit : {"shutdown", "end of input"}) {
    SCOPED_TRACE(exit);
    if (!helper->running()) {
      helper.emplace(HELPER_PATH);
      ASSERT_NO_FATAL_FAILURE(readStart());
    }
    ASSERT_TRUE(user.copy(before));
    const Window previous = user.owner();
    pasteText("jamais collé");
    ASSERT_TRUE(helperTookClipboard(previous));
    user.exitApplication();
    EXPECT_EQ(pasteOutcome()["reason"], "contenu jamais réclamé");
    const int saves = manager.saves();
    if (std::string(exit) == "shutdown") {
      helper->write(json{{"type", "shutdown"}}.dump() + "\n");
    } else {
      helper->closeInput();
    }
    EXPECT_EQ(helper->wait(kTimeout), 0);
    EXPECT_EQ(manager.saves(), saves + 1);
    EXPECT_TRUE(manager.ownsClipboard());
    EXPECT_EQ(clipboardNow(), before);
  }
}

// A GTK application on the clipboard (an image it encodes on request, or a history tool that
// reads every new owner), run as a process of its own; it answers "ready" when set up.
class GtkPeer {
 public:
  explicit GtkPeer(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"/usr/bin/python3", CLIPBOARD_GTK_PEER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_.emplace(argv, 1);
  }
  bool ready() { return waitForLine("ready"); }
  // Waits for a line that starts with `prefix`.
  bool waitForLine(const std::string& prefix, double seconds = kTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& line : seen_)
        if (line.rfind(prefix, 0) == 0) return true;
      auto line = process_->nextLine(0.1);
      if (line) seen_.push_back(*line);
    }
    return false;
  }

 private:
  std::optional<HostProcess> process_;
  std::vector<std::string> seen_;
};

// Each way a dictation used to lose or corrupt the user's clipboard: slow owners, a stopped
// owner, an image encoded on request, a copy during the read, clipboard tools, exits, and
// requestors that vanish mid-transfer. Each ends with the user's clipboard byte-exact.
TEST_F(ClipboardPaste, TheUsersClipboardIsNeverLost) {
  FixtureApp app("Collage", {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app.ready()) << app.error();
  const std::string html = "<b>gras</b> et <i>penché</i>";
  const std::vector<PeerTarget> rich = {textTarget("text/html", html),
                                        textTarget("UTF8_STRING", "gras et penché"),
                                        textTarget("text/plain", "gras et penché")};
  const std::vector<PeerTarget> middle = {rich[1], rich[0], rich[2]};
  const std::vector<PeerTarget> copied = {textTarget("UTF8_STRING", "copié pendant la lecture")};
  const std::string transcript = "Dictée collée";

  // What each case leaves to the checks.
  std::optional<ClipboardPeer> other;
  std::optional<GtkPeer> gtk;
  std::optional<X11Peer> window;
  std::optional<HostProcess> xclip;
  std::optional<std::vector<PeerTarget>> expected;  // the clipboard at the end
  std::string expectedImage;                        // image/png at the end, for an image
  std::vector<std::string> ownerTargets;            // an image owner's data targets
  std::vector<PeerTarget> ownerImages;              // and what it answered for each

  struct Case {
    const char* name;
    // Sets the clipboard and the peers up; false when it could not.
    std::function<bool()> arrange;
    // Runs once the paste was asked for.
    std::function<void()> act;
    bool restoreClipboard = true;
    // Reason of the outcome; "" for success; nullptr when the helper exits before it.
    const char* reason = "";
    bool pastedIntoEntry = true;
    // Extra checks once the outcome came (or the helper exited).
    std::function<void()> check = [] {};
    // Longest wait for each line up to the outcome.
    double outcomeSeconds = kTimeout;
  };
  auto copyAndExpect = [&](std::vector<PeerTarget> targets) {
    expected = targets;
    sortByTarget(*expected);
    return user.copy(std::move(targets));
  };
  auto becomeManager = [&] {
    other.emplace();
    return other->becomeManager();
  };
  const std::vector<Case> cases = {
      {"slow first target",
       [&] {
         user.setTargetDelay("text/html", 1.5);
         return copyAndExpect(rich);
       },
       [] {}},
      {"slow middle target",
       [&] {
         user.setTargetDelay("text/html", 0.6);
         return copyAndExpect(middle);
       },
       [] {}},
      {"owner stopped, then continued",
       [&] {
         const Window previous = user.owner();
         xclip.emplace(
             std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"},
             1);
         xclip->write("copié avec xclip, arrêté puis repris");
         xclip->closeInput();
         if (!helperTookClipboard(previous)) return false;
         expected = clipboardNow();
         return kill(xclip->pid(), SIGSTOP) == 0;
       },
       [&] {
         // The user's owner stopped for two seconds (a debugger, Ctrl+Z, a busy machine).
         std::this_thread::sleep_for(std::chrono::seconds(2));
         kill(xclip->pid(), SIGCONT);
       }},
      {"image encoded on request",
       [&] {
         gtk.emplace(std::vector<std::string>{"image", "2560", "1600"});
         if (!gtk->ready()) return false;
         auto png = user.paste("image/png");
         if (!png) return false;
         expectedImage.assign(png->bytes.begin(), png->bytes.end());
         ownerTargets = dataTargets(user);
         return true;
       },
       [] {}, true, "", true,
       [&] {
         auto png = user.paste("image/png");
         ASSERT_TRUE(png);
         EXPECT_EQ(std::string(png->bytes.begin(), png->bytes.end()), expectedImage);
         EXPECT_EQ(png->type, "image/png");
         EXPECT_EQ(dataTargets(user), ownerTargets);
         auto bmp = user.paste("image/bmp");
         ASSERT_TRUE(bmp);
         EXPECT_EQ(decodeImage(bmp->bytes), decodeImage(png->bytes));
       }},
      {"small image, every format",
       [&] {
         gtk.emplace(std::vector<std::string>{"image", "48", "32"});
         if (!gtk->ready()) return false;
         ownerImages.clear();
         ownerTargets = dataTargets(user);
         for (const auto& target : ownerTargets)
           if (auto image = user.paste(target)) ownerImages.push_back(*image);
         return ownerImages.size() == ownerTargets.size() && ownerImages.size() >= 10;
       },
       [] {}, true, "", true,
       [&] {
         EXPECT_EQ(dataTargets(user), ownerTargets);
         for (const auto& owners : ownerImages) {
           SCOPED_TRACE(owners.target);
           auto image = user.paste(owners.target);
           ASSERT_TRUE(image);
           if (owners.target == "image/png") {
             EXPECT_EQ(*image, owners);
           }
           auto pixels = decodeImage(image->bytes);
           ASSERT_TRUE(pixels);
           EXPECT_EQ(pixels, decodeImage(owners.bytes));
         }
       }},
      {"the user copies during the read",
       [&] {
         user.setTargetDelay("UTF8_STRING", 1.0);
         expected = copied;
         return user.copy({textTarget("UTF8_STRING", "ancien")});
       },
       [&] {
         other.emplace();
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         other->copy(copied);
       }},
      {"a tool that refills an empty clipboard",
       [&] {
         if (!copyAndExpect({textTarget("UTF8_STRING", "avant")})) return false;
         other.emplace();
         return other->becomeRefiller();
       },
       [] {}, true, "", true, [&] { EXPECT_EQ(other->refills(), 0); }},
      {"a history tool reads every owner",
       [&] {
         gtk.emplace(std::vector<std::string>{"history"});
         window.emplace();
         return gtk->ready() && window->showFocusedWindow() && window->becameActive() &&
                copyAndExpect({textTarget("UTF8_STRING", "avant l'historique")});
       },
       [] {}, true, "contenu jamais réclamé", false,
       [&] { EXPECT_TRUE(gtk->waitForLine("read " + transcript)) << "the tool read nothing"; }},
      {"shutdown while the restore is due", [&] { return becomeManager() && copyAndExpect(rich); },
       [&] {
         // As soon as the transcript is on the clipboard, before anything could restore it.
         EXPECT_TRUE(waitUntil([&] { return user.owner() != None && !user.ownsClipboard(); }));
         helper->write(json{{"type", "shutdown"}}.dump() + "\n");
       },
       true, nullptr, false, [&] { EXPECT_TRUE(other->ownsClipboard()); }},
      {"kept text at exit",
       [&] {
         expected.reset();
         return becomeManager() && user.copy(rich);
       },
       [] {}, false, "", true,
       [&] {
         user.exitApplication();
         helper->write(json{{"type", "shutdown"}}.dump() + "\n");
         EXPECT_EQ(helper->wait(kTimeout), 0);
         EXPECT_TRUE(other->ownsClipboard());
         EXPECT_EQ(other->paste("UTF8_STRING"), textTarget("UTF8_STRING", transcript));
       }},
      // 60 MB, not more: with the suite's load beside it, reading 100 MB sometimes ran past the
      // read's budget, and the paste was then refused as it should be.
      {"60 MB handed to the clipboard manager at exit",
       [&] {
         return becomeManager() && copyAndExpect({textTarget("text/plain", longText(60 << 20))});
       },
       [] {}, true, "", true,
       [&] {
         user.exitApplication();  // the helper alone holds the clipboard now
         helper->write(json{{"type", "shutdown"}}.dump() + "\n");
         // As long as the manager keeps reading, at most 1 s and 0.25 s per MB.
         EXPECT_EQ(helper->wait(3 * kTimeout), 0);
         EXPECT_TRUE(other->ownsClipboard());
         EXPECT_EQ(clipboardNow(), expected);
       },
       60.0},
      {"requestors that vanish mid-transfer",
       [&] { return copyAndExpect({textTarget("text/plain", longText(20 << 20))}); }, [] {}, true,
       "", true,
       [&] {
         ASSERT_TRUE(waitUntil([&] { return user.owner() != None && !user.ownsClipboard(); }));
         user.exitApplication();  // the helper alone holds the clipboard now
         const long start = helperResidentKb();
         for (int i = 0; i < 20; ++i) {
           ClipboardPeer requestor;
           EXPECT_TRUE(requestor.pasteAndVanish("text/plain")) << i;
         }
         // The content once, shared by every transfer; the vanished ones freed.
         EXPECT_TRUE(waitUntil([&] { return helperResidentKb() < start + 48 * 1024; }))
             << start << " KB at the start, " << helperResidentKb() << " KB now";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!helper->running()) startHelper();
    other.reset();
    gtk.reset();
    window.reset();
    xclip.reset();
    expected.reset();
    ASSERT_TRUE(app.set("entry", ""));
    ASSERT_TRUE(app.focus("entry"));
    user.exitApplication();  // a fresh connection: no delays left from the last case
    ASSERT_TRUE(c.arrange());
    pasteText(transcript, c.restoreClipboard);
    c.act();
    if (c.reason) {
      json outcome = pasteOutcome(c.outcomeSeconds);
      ASSERT_NE(outcome, nullptr) << "no outcome";
      if (*c.reason) {
        EXPECT_EQ(outcome["reason"], c.reason) << outcome.dump();
      } else {
        EXPECT_EQ(outcome["reason"], nullptr) << outcome.dump();
      }
    } else {
      EXPECT_EQ(helper->wait(kTimeout), 0);
    }
    auto texts = app.texts();
    ASSERT_TRUE(texts);
    if (c.pastedIntoEntry) {
      EXPECT_EQ(texts->entry, transcript);
    }
    if (expected) {
      EXPECT_EQ(clipboardNow(), expected);
    }
    c.check();
  }
}

// A clipboard larger than one read may hold: the read stops at its cap, the paste is refused
// with the clipboard left to its owner, the main queue answers meanwhile, and the helper
// never holds anything near the content.
TEST_F(ClipboardPaste, AClipboardPastTheCapIsLeftAlone) {
  FixtureApp app("Collage", {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app.ready()) << app.error();
  ASSERT_TRUE(app.set("entry", ""));
  ASSERT_TRUE(app.focus("entry"));
  const std::size_t size = std::size_t{500} << 20;
  ASSERT_TRUE(user.copy({{"UTF8_STRING", "UTF8_STRING", 8, std::vector<std::uint8_t>(size, 'a')}}));
  pasteText("jamais collé");
  askStatus();
  expectStatusBeforeAnyOutcome();
  json outcome = pasteOutcome();
  ASSERT_NE(outcome, nullptr) << "no outcome";
  EXPECT_EQ(outcome["requested"], false) << outcome.dump();
  EXPECT_EQ(outcome["reason"], "presse-papier non sauvegardé") << outcome.dump();
  EXPECT_TRUE(user.ownsClipboard());
  auto texts = app.texts();
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->entry, "");
  EXPECT_LT(helperPeakKb(), static_cast<long>(size / 1024 / 2)) << "peak resident KB";
}

// A second paste while the first one's read waits for a stopped owner: neither read holds the
// main queue, both reads succeed once the owner continues, and the clipboard comes back.
TEST_F(ClipboardPaste, ASecondPasteDoesNotWaitForTheFirstsReadOnTheMainQueue) {
  FixtureApp app("Collage", {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app.ready()) << app.error();
  ASSERT_TRUE(app.set("entry", ""));
  ASSERT_TRUE(app.focus("entry"));
  const Window previous = user.owner();
  HostProcess xclip({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"}, 1);
  xclip.write("copié avec xclip");
  xclip.closeInput();
  ASSERT_TRUE(helperTookClipboard(previous));
  const auto before = clipboardNow();
  ASSERT_EQ(kill(xclip.pid(), SIGSTOP), 0);
  pasteText("un ");
  pasteText("deux");
  askStatus();
  expectStatusBeforeAnyOutcome();
  kill(xclip.pid(), SIGCONT);
  // Which of two overlapping pastes the application reads first is its own affair; neither
  // may lose the clipboard's read.
  for (int paste = 0; paste < 2; ++paste) {
    json outcome = pasteOutcome();
    ASSERT_NE(outcome, nullptr) << "no outcome";
    EXPECT_NE(outcome["reason"], "presse-papier non sauvegardé") << outcome.dump();
  }
  EXPECT_TRUE(waitUntil([&] { return clipboardNow() == before; }));
}

}  // namespace
}  // namespace corvane::testing
