// corvane-insert: inserts its text into the application that has the keyboard focus with the
// helper's own paste service and platform, waits for the outcome and for the user's clipboard
// to come back, and exits with the result.
//
// The work runs in a child forked before anything is opened. The parent exits as soon as the
// child has reported; the child then stays in the background only while it still owns the
// clipboard it gave back (an X11 clipboard lives in its owner's process) and no clipboard
// manager took it, until another application takes the clipboard.
#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/glib_main_loop.h"
#include "helper/core/platform.h"
#include "helper/paste/focus_verdict.h"
#include "helper/paste/paste_messages.h"
#include "helper/paste/paste_service.h"
#include "helper/protocol/protocol.h"

namespace {

using namespace corvane;
using namespace corvane::helper;

constexpr int kInserted = 0;
constexpr int kNotInserted = 1;
constexpr int kUsageError = 2;
constexpr const char* kProgram = "corvane-insert";
// How often a background child checks whether the clipboard is still its own.
constexpr double kHoldCheckSeconds = 0.5;

constexpr const char* kUsage =
    "Usage: corvane-insert [OPTION]... TEXT...\n"
    "   or: corvane-insert [OPTION]... -\n"
    "Insert TEXT (the arguments joined by spaces), or with - standard input, into the\n"
    "application that has the keyboard focus, then exit.\n"
    "\n"
    "  --keep-clipboard  leave the text on the clipboard when it went through it\n"
    "  --json            print the outcome as a JSON object instead of a message\n"
    "  --help            display this help and exit\n"
    "  --version         output version information and exit\n"
    "  --                end of options: every later argument is text\n"
    "\n"
    "Exit status: 0 when the text was inserted, 1 when it was not (the reason on\n"
    "standard error), 2 for a usage error.\n";

// Reasons of the outcome, as a user reads them.
struct ReasonText {
  std::string_view reason;
  std::string_view english;
};
constexpr ReasonText kReasons[] = {
    {pastereason::emptyText, "the text is empty"},
    {pastereason::secureInput, "the focused field is a password field"},
    {pastereason::modifiersHeld, "modifier keys were still held down"},
    {pastereason::neverClaimed, "no application took the pasted text"},
    {pastereason::remoteFocusNotReturned, "the remote-desktop client did not take the focus back"},
    {pastereason::remoteKeysNotPosted,
     "the paste keystroke could not be sent to the remote desktop"},
    // What had the focus instead of a text field, when it is not a role.
    {focustable::noFocusedElement, "nothing has the focus"},
    {focustable::webGroup, "web content"},
};
constexpr std::string_view kRolePrefix = "AX";
constexpr const char* kNoTextField = "no text field has the focus";
constexpr const char* kNoDesktop = "no desktop session to type into (no display could be opened)";
constexpr const char* kInvalidText = "the text is not valid UTF-8";

std::string english(std::string_view reason) {
  for (const auto& known : kReasons)
    if (reason == known.reason) return std::string(known.english);
  std::string_view prefix = pastereason::noTextFieldPrefix;
  std::string_view suffix = pastereason::noTextFieldSuffix;
  if (reason.starts_with(prefix) && reason.ends_with(suffix)) {
    auto what = reason.substr(prefix.size(), reason.size() - prefix.size() - suffix.size());
    return std::string(kNoTextField) + " (" + english(what) + ")";
  }
  if (reason.starts_with(kRolePrefix)) reason.remove_prefix(kRolePrefix.size());
  return std::string(reason);
}

struct Options {
  std::vector<std::string> words;
  bool fromInput = false;
  bool keepClipboard = false;
  bool json = false;
};
enum class Action { insert, help, version };
struct Parsed {
  Action action = Action::insert;
  Options options;
};

std::variant<Parsed, std::string> parse(int argc, char** argv) {
  Parsed parsed;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (optionsEnded || !arg.starts_with("-")) {
      parsed.options.words.emplace_back(arg);
    } else if (arg == "-") {
      parsed.options.fromInput = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--keep-clipboard") {
      parsed.options.keepClipboard = true;
    } else if (arg == "--json") {
      parsed.options.json = true;
    } else if (arg == "--help") {
      parsed.action = Action::help;
    } else if (arg == "--version") {
      parsed.action = Action::version;
    } else {
      return "unrecognized option '" + std::string(arg) + "'";
    }
  }
  if (parsed.action != Action::insert) return parsed;
  if (parsed.options.fromInput && !parsed.options.words.empty())
    return std::string("give the text either as arguments or as - (standard input), not both");
  if (!parsed.options.fromInput && parsed.options.words.empty())
    return std::string("no text given");
  return parsed;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::string readInput() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

bool validUtf8(const std::string& text) {
  // A NUL byte is refused too: no application takes one as text.
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

int usageError(const std::string& message) {
  std::cerr << kProgram << ": " << message
            << "\nTry 'corvane-insert --help' for more information.\n";
  return kUsageError;
}

// The outcome of the paste, printed as the user asked.
int report(const ev::PasteOutcome& outcome, bool json, const std::string& message) {
  if (json) {
    std::cout << payload(HelperEvent{outcome}).dump() << std::endl;
  } else if (!outcome.requested) {
    std::cerr << kProgram << ": not inserted: " << message << std::endl;
  }
  return outcome.requested ? kInserted : kNotInserted;
}

// Collects the paste's outcome; logs are the helper's diagnostics for its host, not the user's.
class OutcomeSink final : public EventSink {
 public:
  std::function<void(const ev::PasteOutcome&)> onOutcome;
  void send(const HelperEvent& event) override {
    if (auto outcome = std::get_if<ev::PasteOutcome>(&event); outcome && onOutcome)
      onOutcome(*outcome);
  }
};

// The platform's clipboard, noting whether what this process wrote last is still on it.
class TrackedPasteboard final : public Pasteboard {
 public:
  explicit TrackedPasteboard(Pasteboard& inner) : inner_(inner) {}

  std::int64_t changeCount() override { return inner_.changeCount(); }
  std::optional<std::vector<std::shared_ptr<PasteboardItem>>> items() override {
    return inner_.items();
  }
  bool clearContents() override { return noted(inner_.clearContents(), false); }
  bool writeItems(std::vector<NewPasteboardItem> items) override {
    bool content = !items.empty();
    return noted(inner_.writeItems(std::move(items)), content);
  }
  bool setString(const std::string& text, const std::string& type) override {
    return noted(inner_.setString(text, type), true);
  }
  void handOffToClipboardManager() override { inner_.handOffToClipboardManager(); }

  // Whether the clipboard still holds content this process wrote. A clipboard that cannot be
  // read any more (its display is gone) holds nothing of it either.
  bool holdsOwnContent() {
    return ownContent_ && inner_.changeCount() == ownCount_ && inner_.items().has_value();
  }

 private:
  bool noted(bool tookEffect, bool content) {
    if (tookEffect) {
      ownContent_ = content;
      ownCount_ = inner_.changeCount();
    }
    return tookEffect;
  }

  Pasteboard& inner_;
  bool ownContent_ = false;
  std::int64_t ownCount_ = -1;
};

// Whether this platform can type at all: a machine without a desktop has no keyboard.
bool canType(KeySynthesis& keys) {
  return keys.canType(keys.pasteKeystroke().keyCode);
}

// The child's side of the report: its exit status, one byte, once its output is written.
class Parent {
 public:
  explicit Parent(int fd) : fd_(fd) {}
  void tell(int status) {
    if (fd_ < 0) return;
    unsigned char byte = static_cast<unsigned char>(status);
    (void)!::write(fd_, &byte, 1);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Standard streams on /dev/null, a session of its own and the root folder: a background child
// holds no pipe of its caller open, outlives the terminal's hang-up and keeps no folder busy.
void detach() {
  ::setsid();
  (void)!::chdir("/");
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) return;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
  if (null > STDERR_FILENO) ::close(null);
}

// Serves the clipboard this process owns until another application takes it.
void holdClipboard(GLibMainLoop& loop, TrackedPasteboard& pasteboard) {
  auto check = loop.repeat(kHoldCheckSeconds, [&] {
    if (!pasteboard.holdsOwnContent()) loop.quit();
  });
  loop.run();
  check.cancel();
}

int insert(const Options& options, const std::string& text, Parent& parent) {
  GLibMainLoop loop;
  auto platform = makeHelperPlatform({loop, loop.context()});
  if (!canType(*platform->keySynthesis)) {
    ev::PasteOutcome refused{false, 0, kNoDesktop};
    int status = report(refused, options.json, kNoDesktop);
    parent.tell(status);
    return status;
  }
  TrackedPasteboard pasteboard(*platform->pasteboard);
  OutcomeSink sink;
  PasteService paste(loop, loop, sink, *platform->accessibility, *platform->workspace, pasteboard,
                     *platform->keySynthesis);
  std::optional<ev::PasteOutcome> outcome;
  sink.onOutcome = [&](const ev::PasteOutcome& sent) {
    outcome = sent;
    paste.whenRestored([&loop] { loop.quit(); });
  };
  loop.post([&] { paste.paste(text, !options.keepClipboard); });
  loop.run();

  int status = report(*outcome, options.json, english(outcome->reason.value_or("")));
  parent.tell(status);
  if (pasteboard.holdsOwnContent()) {
    // The caller has its answer: it does not wait for a clipboard manager either.
    detach();
    paste.handOffClipboard();
    if (pasteboard.holdsOwnContent()) holdClipboard(loop, pasteboard);
  }
  return status;
}

// Runs `insert` in a child and exits with its status once it has reported.
int insertFromChild(const Options& options, const std::string& text) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::perror(kProgram);
    return kNotInserted;
  }
  pid_t child = ::fork();
  if (child < 0) {
    std::perror(kProgram);
    return kNotInserted;
  }
  if (child == 0) {
    // Nothing inherited stays open but the standard streams and the report: a child left in
    // the background must not hold its caller's pipes.
    ::close(fds[0]);
    ::close_range(3, fds[1] - 1, 0);
    ::close_range(fds[1] + 1, ~0U, 0);
    Parent parent(fds[1]);
    std::exit(insert(options, text, parent));
  }
  ::close(fds[1]);
  unsigned char status = 0;
  ssize_t got;
  do got = ::read(fds[0], &status, 1);
  while (got < 0 && errno == EINTR);
  ::close(fds[0]);
  if (got == 1) return status;
  // The child ended without a report: it crashed or was killed.
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  std::cerr << kProgram << ": stopped before the outcome was known" << std::endl;
  return kNotInserted;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  auto parsed = parse(argc, argv);
  if (auto* error = std::get_if<std::string>(&parsed)) return usageError(*error);
  const auto& [action, options] = std::get<Parsed>(parsed);
  if (action == Action::help) {
    std::cout << kUsage;
    return kInserted;
  }
  if (action == Action::version) {
    std::cout << kProgram << ' ' << helperVersion << '\n';
    return kInserted;
  }
  std::string text = options.fromInput ? readInput() : joined(options.words);
  if (!validUtf8(text)) return usageError(kInvalidText);
  std::cout.flush();
  return insertFromChild(options, text);
}
