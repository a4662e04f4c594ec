// `corvane-insert` in the X session, run as a dictation tool runs it: the text reaches the
// focused application exactly, the user's clipboard is the same afterwards, refusals and bad
// input end with their status and one line on standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/x11/atspi_support.h"
#include "tests/x11/clipboard_peer.h"
#include "tests/x11/fixture_app.h"
#include "tests/x11/x11_peer.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

constexpr double kTimeout = 30.0;
constexpr const char* kCommandName = "corvane-insert";

struct Result {
  int status = -1;  // 128 + n for signal n; -1 when it did not end in time
  std::string out;
  std::string err;
};

// Runs the command with `args` and `input` on its standard input, in this environment less the
// variables named in `unset`, until it has exited and closed its output.
Result runCommand(const std::vector<std::string>& args, const std::string& input = "",
                  const std::vector<std::string>& unset = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool dropped = std::any_of(unset.begin(), unset.end(), [&](const std::string& name) {
      return entry.starts_with(name + "=");
    });
    if (!dropped) env.push_back(entry);
  }
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> argv = {INSERT_COMMAND_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  };
  auto argvp = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  Result run;
  if (spawned != 0) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    return run;
  }
  // The whole input first: the command reads it all before it does anything.
  std::string_view pending = input;
  while (!pending.empty()) {
    ssize_t n = ::write(in[1], pending.data(), pending.size());
    if (n <= 0) break;
    pending.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(in[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTimeout);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  if (open > 0) ::kill(pid, SIGKILL);
  if (::waitpid(pid, &status, 0) == pid && open == 0)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A command left in the background, adopted by this process (a subreaper).
std::vector<pid_t> backgroundCommands() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    if (line.substr(open + 1, close - open - 1) == kCommandName && parent == ::getpid() &&
        state != 'Z')
      found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

bool reaped(pid_t pid) {
  return waitUntil([pid] {
    int status;
    return ::waitpid(pid, &status, WNOHANG) == pid;
  });
}

const std::string kAccented = "Élève à l'œuvre — déjà vu, ça coûte 5 € 👍🏽";

class InsertCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    ASSERT_TRUE(user.connected());
    // A command that stays to serve the clipboard comes back to this process, to be seen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    // Whatever still serves the clipboard goes once the user copies.
    if (!backgroundCommands().empty()) {
      EXPECT_TRUE(user.copy({textTarget("UTF8_STRING", "fin")}));
      for (pid_t pid : backgroundCommands()) EXPECT_TRUE(reaped(pid));
    }
    // Children that ended after their parent came back here too.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // The user's clipboard: some text and an image, sorted as `clipboardNow` answers.
  std::vector<PeerTarget> userCopiesTextAndImage() {
    std::vector<PeerTarget> before = {textTarget("UTF8_STRING", "ce que l'utilisateur avait"),
                                      {"image/png", "image/png", 8, pngLike(300000)}};
    EXPECT_TRUE(user.copy(before));
    sortByTarget(before);
    return before;
  }

  SessionAccessibility accessibility_{true};  // as a user of the command has it
  ClipboardPeer user;                         // the user's other applications
};

// With the accessibility bridge on, the entry is written to directly: the clipboard is not
// touched and nothing stays behind.
TEST_F(InsertCommand, WritesIntoAGtkEntryDirectly) {
  FixtureApp app("Insertion directe");
  ASSERT_TRUE(app.ready()) << app.error();
  ASSERT_TRUE(app.set("entry", "Avant  après"));
  ASSERT_TRUE(app.select("entry", 6, 6));
  ASSERT_TRUE(app.focus("entry"));
  ASSERT_TRUE(user.copy({textTarget("UTF8_STRING", "presse-papier")}));
  Result run = runCommand({"Élève", "à", "l'œuvre", "👍🏽"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  auto texts = app.texts();
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->entry, "Avant Élève à l'œuvre 👍🏽 après")
      << "the words joined by spaces";
  EXPECT_TRUE(user.ownsClipboard());
  EXPECT_TRUE(backgroundCommands().empty());
}

// Without the bridge the text goes through the clipboard and Control+V. The user's clipboard,
// image included, is served again byte for byte after the command has exited, until the user
// copies something else; with --keep-clipboard the text stays there instead.
TEST_F(InsertCommand, PastesThroughTheClipboardAndGivesItBack) {
  FixtureApp app("Collage", {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app.ready()) << app.error();
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool restored;
  };
  for (const Case& c : {Case{"restored", {}, true}, Case{"kept", {"--keep-clipboard"}, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app.set("entry", ""));
    ASSERT_TRUE(app.focus("entry"));
    auto before = userCopiesTextAndImage();
    std::vector<std::string> args = c.options;
    args.push_back(kAccented);
    Result run = runCommand(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto texts = app.texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->entry, kAccented);
    EXPECT_FALSE(user.ownsClipboard());
    if (c.restored) {
      EXPECT_EQ(clipboardNow(), before);
    } else {
      auto text = user.paste("UTF8_STRING");
      ASSERT_TRUE(text);
      EXPECT_EQ(std::string(text->bytes.begin(), text->bytes.end()), kAccented);
    }
    auto background = backgroundCommands();
    ASSERT_EQ(background.size(), 1u) << "the command that serves the clipboard";
    ASSERT_TRUE(user.copy({textTarget("UTF8_STRING", "copie suivante")}));
    EXPECT_TRUE(reaped(background[0]));
  }
}

// With a clipboard manager running, the command hands it the user's clipboard and nothing
// stays behind.
TEST_F(InsertCommand, AClipboardManagerTakesTheClipboardOver) {
  FixtureApp app("Gestionnaire", {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app.ready()) << app.error();
  ASSERT_TRUE(app.focus("entry"));
  ClipboardPeer manager;
  ASSERT_TRUE(manager.becomeManager());
  auto before = userCopiesTextAndImage();
  Result run = runCommand({kAccented});
  EXPECT_EQ(run.status, 0) << run.err;
  auto texts = app.texts();
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->entry, kAccented);
  EXPECT_TRUE(waitUntil([&] { return manager.ownsClipboard(); }));
  EXPECT_EQ(manager.saves(), 1);
  EXPECT_EQ(clipboardNow(), before);
  EXPECT_TRUE(waitUntil([] { return backgroundCommands().empty(); }));
}

// A window that never reads the clipboard: not inserted, said in English, and the user's
// clipboard is back all the same.
TEST_F(InsertCommand, AnUnclaimedPasteSaysSoAndGivesTheClipboardBack) {
  X11Peer window;
  ASSERT_TRUE(window.showFocusedWindow());
  ASSERT_TRUE(window.becameActive());
  auto before = userCopiesTextAndImage();
  Result run = runCommand({"jamais collé"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "corvane-insert: not inserted: no application took the pasted text\n");
  EXPECT_EQ(clipboardNow(), before);
}

// A terminal built on VTE gets its own paste keystroke, Control+Shift+V.
TEST_F(InsertCommand, PastesIntoAVteTerminal) {
  auto dir = std::filesystem::temp_directory_path() / ("insert-vte-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto output = dir / "received";
  std::filesystem::remove(output);
  tools::HostProcess terminal(
      {"/usr/bin/python3", TERMINAL_FIXTURE_SCRIPT, "Terminal", output.string()}, STDOUT_FILENO);
  auto ready = terminal.nextLine(kTimeout);
  ASSERT_TRUE(ready) << "no ready line from the terminal";
  auto before = userCopiesTextAndImage();
  const std::string text = "echo " + kAccented + " $HOME";
  Result run = runCommand({"--", text});
  EXPECT_EQ(run.status, 0) << run.err;
  auto received = [&] {
    std::ifstream in(output, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(waitUntil([&] { return received().size() >= text.size(); }));
  EXPECT_EQ(received(), text);
  EXPECT_EQ(clipboardNow(), before);
  std::filesystem::remove_all(dir);
}

// A password entry is refused, as is an empty text: nothing typed, the reason in English on one
// line, or the outcome object with --json.
TEST_F(InsertCommand, RefusesAPasswordEntry) {
  FixtureApp app("Mot de passe");
  ASSERT_TRUE(app.ready()) << app.error();
  ASSERT_TRUE(app.focus("password"));
  auto before = userCopiesTextAndImage();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"secret"}, "", "corvane-insert: not inserted: the focused field is a password field\n"},
      {{""}, "", "corvane-insert: not inserted: the text is empty\n"},
      {{"--json", "secret"},
       R"({"elapsedMs":0,"reason":"saisie sécurisée active","requested":false,"type":"pasteOutcome"})"
       "\n",
       ""},
  };
  for (const Case& c : cases) {
    Result run = runCommand(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  auto texts = app.texts();
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->password, "");
  EXPECT_EQ(clipboardNow(), before);
}

// 100 000 characters from standard input, accents and emoji throughout, arrive whole.
TEST_F(InsertCommand, InsertsALongTextFromStandardInput) {
  FixtureApp app("Long texte");
  ASSERT_TRUE(app.ready()) << app.error();
  ASSERT_TRUE(app.set("view", ""));
  ASSERT_TRUE(app.focus("view"));
  std::string text;
  const std::string line = "Ligne : déjà vu, ça coûte 5 € 🎉 — fin.\n";  // 39 characters
  std::size_t characters = 0;
  while (characters + 39 <= 100000) {
    text += line;
    characters += 39;
  }
  for (; characters < 100000; ++characters) text += "é";
  Result run = runCommand({"--json", "-"}, text);
  EXPECT_EQ(run.status, 0) << run.err;
  auto outcome = json::parse(run.out, nullptr, false);
  EXPECT_EQ(outcome["type"], "pasteOutcome") << run.out;
  EXPECT_EQ(outcome["requested"], true);
  EXPECT_EQ(outcome["reason"], nullptr);
  auto texts = app.texts();
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->view.size(), text.size());
  EXPECT_TRUE(texts->view == text) << "the text differs";
}

// Bad input and bad usage end with status 2 before anything is typed.
TEST_F(InsertCommand, UsageErrorsTypeNothing) {
  FixtureApp app("Erreurs");
  ASSERT_TRUE(app.ready()) << app.error();
  ASSERT_TRUE(app.set("entry", ""));
  ASSERT_TRUE(app.focus("entry"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string firstLine;
  };
  const std::string invalid = "corvane-insert: the text is not valid UTF-8";
  const Case cases[] = {
      {"lone continuation byte",
       {"-"},
       "ab\x80"
       "cd",
       invalid},
      {"truncated sequence", {"-"}, "caf\xC3", invalid},
      {"overlong slash", {"-"}, "\xC0\xAF", invalid},
      {"encoded surrogate", {"-"}, "\xED\xA0\x80", invalid},
      {"NUL byte", {"-"}, std::string("a\0b", 3), invalid},
      {"invalid argument", {"d\xE9j\xE0"}, "", invalid},
      {"no text", {}, "", "corvane-insert: no text given"},
      {"unknown option", {"--slowly", "x"}, "", "corvane-insert: unrecognized option '--slowly'"},
      {"both sources",
       {"-", "x"},
       "y",
       "corvane-insert: give the text either as arguments or as - (standard input), not both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result run = runCommand(c.args, c.input);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
  }
  auto texts = app.texts();
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->entry, "");
  auto keys = app.keys();
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->empty());
}

// Without a desktop there is nothing to type into: status 1 and one clear line, at once.
TEST_F(InsertCommand, WithoutADisplayItSaysSo) {
  const std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                          "AT_SPI_BUS_ADDRESS", "PULSE_SERVER"};
  Result run = runCommand({"bonjour"}, "", unset);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "corvane-insert: not inserted: no desktop session to type into (no display could be "
            "opened)\n");
  EXPECT_TRUE(backgroundCommands().empty());
}

TEST_F(InsertCommand, HelpAndVersion) {
  Result help = runCommand({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: corvane-insert [OPTION]... TEXT...\n")) << help.out;
  EXPECT_NE(help.out.find("--keep-clipboard"), std::string::npos);
  EXPECT_EQ(help.err, "");
  Result version = runCommand({"--version", "ignored"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "corvane-insert " CORVANE_VERSION "\n");
}

}  // namespace
}  // namespace corvane::testing
