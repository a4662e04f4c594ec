#pragma once

// Native Wayland applications nobody here wrote, for the end-to-end tests of every compositor:
// a text field of GTK 4, Qt 5, Firefox and Chromium, each in turn with the focus, gets a pasted
// text exactly and the user's clipboard back, and a VTE terminal gets its own paste keystroke;
// a stopped clipboard owner loses the user nothing.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper/paste/paste_messages.h"
#include "helper/paste/pasteboard.h"
#include "tests/support/helper_fixture.h"
#include "tests/support/wayland/wayland_clients.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {

class OtherApplicationsFixture : public HelperFixture {
 protected:
  // What another application pastes of a MIME type now.
  using PeerPaste = std::function<std::optional<helper::PasteboardBytes>(const std::string&)>;

  // Their accessibility off, as most users have it: the paste takes the clipboard.
  void expectOtherApplicationsGetTheText(CopyingPeers& peers, const PeerPaste& paste) {
    const std::string utf8 = "text/plain;charset=utf-8";
    const helper::PasteboardBytes before{'a', 'v', 'a', 'n', 't', ' ', 0xE2, 0x9C, 0x93};
    const std::string text = "Élève — 5 € 🎉";
    const std::string profiles = (std::filesystem::temp_directory_path() /
                                  ("wayland-browsers-" + std::to_string(::getpid())))
                                     .string();
    const std::vector<std::pair<std::string, std::vector<std::string>>> apps = {
        {"gtk4", {"python3", WAYLAND_TOOLKIT_APP, "gtk4", "org.example.Toolkit"}},
        {"qt5", {"python3", WAYLAND_TOOLKIT_APP, "qt5", "org.example.Toolkit"}},
        {"firefox", {"python3", WAYLAND_BROWSER_APP, "firefox", profiles + "/firefox"}},
        {"chromium", {"python3", WAYLAND_BROWSER_APP, "chromium", profiles + "/chromium"}},
    };
    for (const auto& [name, argv] : apps) {
      std::string said;
      auto app = startFocused(argv,
                              {"GDK_BACKEND=wayland", "QT_QPA_PLATFORM=wayland", "NO_AT_BRIDGE=1",
                               "GTK_A11Y=none", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0"},
                              said);
      ASSERT_TRUE(app) << name << ": " << said;
      ASSERT_TRUE(peers.copy(nullptr, {{utf8, before}}));
      send({{"type", "pasteText"}, {"text", text}, {"restoreClipboard", true}});
      json outcome = nextOfType("pasteOutcome");
      EXPECT_EQ(outcome["requested"], true) << name << " " << outcome.dump();
      EXPECT_TRUE(app->waitForLine(nullptr, "text:" + text)) << name << ": " << app->said();
      EXPECT_TRUE(runUntil(
          nullptr, [&] { return paste(utf8) == before; }, 10.0))
          << name;
    }
    std::error_code ignored;
    std::filesystem::remove_all(profiles, ignored);
  }

  // The user's clipboard owner is stopped (a hung application): its clipboard cannot be read
  // to be given back, so the paste is not made, within the read's bound, and the clipboard
  // stays the user's. `entryApp`: a native Wayland GTK entry with the focus.
  void expectAStoppedOwnersClipboardIsKept(CopyingPeers& peers, const PeerPaste& paste,
                                           RunningClient& entryApp) {
    const std::string utf8 = "text/plain;charset=utf-8";
    const helper::PasteboardBytes before{'g', 'a', 'r', 'd', 0xC3, 0xA9};
    ASSERT_TRUE(peers.copy(nullptr, {{utf8, before}}));
    ASSERT_EQ(::kill(peers.newest(), SIGSTOP), 0);
    send({{"type", "pasteText"}, {"text", "perdu"}, {"restoreClipboard", true}});
    json outcome = nextOfType("pasteOutcome");
    ::kill(peers.newest(), SIGCONT);
    EXPECT_EQ(outcome["requested"], false) << outcome.dump();
    EXPECT_EQ(outcome["reason"], helper::pastereason::clipboardNotSaved) << outcome.dump();
    EXPECT_TRUE(runUntil(
        nullptr, [&] { return paste(utf8) == before; }, 10.0));
    EXPECT_EQ(entryApp.said().find("perdu"), std::string::npos) << entryApp.said();
  }

  // A VTE terminal (`env` added) pastes with Control+Shift+V: the text arrives as sent, with no
  // control character (Control+V would have sent it 0x16).
  void expectTheTerminalGetsItsPasteKeystroke(const std::vector<std::string>& env) {
    std::string said;
    auto terminal = CapturingTerminal::start(WAYLAND_TERMINAL_APP, env, said);
    ASSERT_TRUE(terminal) << said;
    send({{"type", "pasteText"}, {"text", "ls ✓"}, {"restoreClipboard", true}});
    EXPECT_EQ(nextOfType("pasteOutcome")["requested"], true);
    EXPECT_TRUE(runUntil(
        nullptr, [&] { return terminal->received() == "ls ✓"; }, 10.0))
        << terminal->received();
  }
};

}  // namespace corvane::testing
