#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvane::testing {

// Runs `xclip` with `arguments` on the CLIPBOARD selection, feeding it `input` on standard
// input (when given) and running `pump` while it runs, so that a clipboard owned in this
// process can answer it. Its standard output, or nothing when it failed.
std::optional<std::string> runXclip(const std::string& arguments, const std::function<void()>& pump,
                                    const std::optional<std::string>& input = std::nullopt);

// The bytes of `target`, as xclip pastes them.
inline std::optional<std::string> xclipPaste(const std::string& target,
                                             const std::function<void()>& pump) {
  return runXclip("-o -t '" + target + "'", pump);
}

}  // namespace corvane::testing
