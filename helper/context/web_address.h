#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::helper {

// The parts of an absolute address that the web host rule needs.
struct ParsedURL {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // as written, percent escapes decoded
};

// Nothing when `text` is not an absolute address (RFC 3986, as GLib reads it).
std::optional<ParsedURL> parseURL(std::string_view text);

// Longest host reported, in user-perceived characters, ellipsis included.
inline constexpr std::size_t maxHostLength = 100;

// The lower-case host of an "http" or "https" address (scheme in any case), cut to
// `maxHostLength`; nothing for other schemes or without a host.
std::optional<std::string> webHost(const std::optional<ParsedURL>& url);

}  // namespace corvane::helper
