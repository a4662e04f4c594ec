/*
 * Runs a child process and talks to it in lines of JSON. The constructor waits for a first line
 * that reports readiness and a window id; after that each command is one line written and one line
 * read back. The commands all go through request(), which matches answers to commands by order
 * alone, so a command has to be answered before the next is sent. Failures come back as false or
 * nullopt, and those met while starting or in request() also leave a text in error_.
 */
#include "tests/x11/fixture_app.h"

#include <unistd.h>

namespace corvane::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::optional<std::string> stringField(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The default is a json value, so an "ok" of another type, such as "yes", compares unequal instead
// of throwing a conversion error.
bool isOk(const std::optional<nlohmann::json>& answer) {
  return answer && answer->value("ok", nlohmann::json(false)) == nlohmann::json(true);
}

// The interpreter and script, started through env(1) when the app needs variables of its own.
std::vector<std::string> command(const std::string& title,
                                 const std::vector<std::string>& environment) {
  std::vector<std::string> argv;
  if (!environment.empty()) argv.push_back("/usr/bin/env");
  // env takes NAME=value words up to the first word without an equals sign and runs that one, so
  // the variables must precede the interpreter: A=1 gives /usr/bin/env A=1 /usr/bin/python3, then
  // script and title.
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.insert(argv.end(), {kPython, FIXTURE_APP_SCRIPT, title});
  return argv;
}

}  // namespace

FixtureApp::FixtureApp(const std::string& title) : FixtureApp(title, {}) {}

FixtureApp::FixtureApp(const std::string& title, const std::vector<std::string>& environment)
    : FixtureApp(Program{command(title, environment)}) {}

// Each early return leaves window_ at 0, which is what makes ready() false.
FixtureApp::FixtureApp(const Program& program) : process_(program.argv, STDOUT_FILENO) {
  if (!process_.running()) {
    error_ = "cannot start";
    for (const std::string& word : program.argv) error_ += " " + word;
    return;
  }

  auto line = process_.nextLine(program.readyTimeoutSeconds);
  if (!line) {
    error_ = "no ready line from the fixture app";
    return;
  }
  auto ready = nlohmann::json::parse(*line, nullptr, false);
  // The window must parse as a non-negative integer: -1, 1.5 or "12" is refused.
  if (ready.is_discarded() || !ready.is_object() || ready.value("ready", false) != true ||
      !ready.contains("window") || !ready["window"].is_number_unsigned()) {
    error_ = "unexpected first line: " + *line;
    return;
  }
  window_ = ready["window"].get<unsigned long>();
}

std::optional<nlohmann::json> FixtureApp::request(const nlohmann::json& command) {
  // dump() without an indent escapes line breaks inside strings, so the newline added here is the
  // only one and ends the command.
  if (!process_.write(command.dump() + "\n")) {
    error_ = "the fixture app's input is closed";
    return std::nullopt;
  }
  auto line = process_.nextLine(kAnswerTimeoutSeconds);
  if (!line) {
    error_ = "no answer to " + command.dump();
    return std::nullopt;
  }
  auto answer = nlohmann::json::parse(*line, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    error_ = "unreadable answer: " + *line;
    return std::nullopt;
  }
  return answer;
}

bool FixtureApp::focus(std::string_view widget) {
  auto answer = request({{"cmd", "focus"}, {"widget", widget}});
  return answer && answer->value("focused", nlohmann::json(false)) == nlohmann::json(true);
}

std::optional<FixtureTexts> FixtureApp::texts() {
  auto answer = request({{"cmd", "text"}});
  if (!answer) return std::nullopt;
  auto entry = stringField(*answer, "entry");
  auto password = stringField(*answer, "password");
  auto view = stringField(*answer, "view");
  if (!entry || !password || !view) return std::nullopt;
  return FixtureTexts{*entry, *password, *view};
}

bool FixtureApp::set(std::string_view widget, std::string_view text) {
  return isOk(request({{"cmd", "set"}, {"widget", widget}, {"text", text}}));
}

bool FixtureApp::select(std::string_view widget, int start, int end) {
  return isOk(request({{"cmd", "select"}, {"widget", widget}, {"start", start}, {"end", end}}));
}

std::optional<std::vector<std::string>> FixtureApp::keys() {
  auto answer = request({{"cmd", "keys"}});
  if (!answer || !answer->contains("keys") || !(*answer)["keys"].is_array()) return std::nullopt;
  std::vector<std::string> names;
  // One entry that is not a string rejects the whole list, so a caller never gets a shortened one.
  for (const auto& name : (*answer)["keys"]) {
    if (!name.is_string()) return std::nullopt;
    names.push_back(name.get<std::string>());
  }
  return names;
}

bool FixtureApp::quit() {
  if (!isOk(request({{"cmd", "quit"}}))) return false;
  // The answer arrives while the process may still be running, so its exit is waited for
  // separately, with a timeout of its own.
  auto status = process_.wait(kAnswerTimeoutSeconds);
  return status && *status == 0;
}

}  // namespace corvane::testing
