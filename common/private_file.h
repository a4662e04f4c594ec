#pragma once

#include <filesystem>
#include <string_view>

namespace corvane {

// Replaces `file` with `bytes` in one step, readable by the user alone: missing folders are
// made private (0700), the bytes go to a private temporary file beside it, reach the disk, and
// the file is renamed over the old one. A reader sees the old content or the new, never a mix.
// False when any step failed; the old file is then untouched.
bool replacePrivateFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace corvane
