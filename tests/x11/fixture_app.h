#pragma once

// Drives `fixture_app.py`, the GTK application the desktop tests type into: starts it as a
// child with its standard input and output on pipes, sends JSON commands and reads answers.
// Killed at destruction if it still runs.

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host_process.h"

namespace corvane::testing {

// The three widgets' texts, as the application holds them.
struct FixtureTexts {
  std::string entry;
  std::string password;
  std::string view;
};

class FixtureApp {
 public:
  // How long to wait for the window, and for each answer (the app answers at once; this only
  // bounds a hung or crashed child on a loaded machine).
  static constexpr double kReadyTimeoutSeconds = 20.0;
  static constexpr double kAnswerTimeoutSeconds = 10.0;

  // Starts the app with a window titled `title` and waits until it is mapped; check `ready()`.
  explicit FixtureApp(const std::string& title);
  // The same, with `environment` ("NAME=value" each) added to the app's environment only.
  FixtureApp(const std::string& title, const std::vector<std::string>& environment);
  // Another application that speaks the same commands, started by `argv`.
  struct Program {
    std::vector<std::string> argv;
    double readyTimeoutSeconds = kReadyTimeoutSeconds;
  };
  explicit FixtureApp(const Program& program);
  FixtureApp(const FixtureApp&) = delete;
  FixtureApp& operator=(const FixtureApp&) = delete;

  bool ready() const { return window_ != 0; }
  pid_t pid() const { return process_.pid(); }
  // The app's top-level X window.
  unsigned long window() const { return window_; }
  // Why the app is not ready, or what went wrong last.
  const std::string& error() const { return error_; }

  // Sends one command and waits for its answer; nothing on timeout or if the app is gone.
  std::optional<nlohmann::json> request(const nlohmann::json& command);

  // Raises the window and focuses "entry", "password" or "view"; true once it has the focus.
  bool focus(std::string_view widget);
  std::optional<FixtureTexts> texts();
  bool set(std::string_view widget, std::string_view text);
  bool select(std::string_view widget, int start, int end);
  // Keysym names of every key press the window received, oldest first.
  std::optional<std::vector<std::string>> keys();
  // Asks the app to quit; true once it has exited with status 0.
  bool quit();

 private:
  // Killed at destruction if it still runs.
  tools::HostProcess process_;
  unsigned long window_ = 0;
  std::string error_;
};

}  // namespace corvane::testing
