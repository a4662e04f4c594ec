#include "helper/context/web_address.h"

#include <glib.h>

#include <memory>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "helper/context/characters.h"

namespace corvane::helper {

namespace {

std::string lowercase(std::string_view text) {
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out;
  units.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace

std::optional<ParsedURL> parseURL(std::string_view text) {
  std::string terminated(text);
  // Non-DNS: a host is reported as written, not converted to its ASCII form.
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(terminated.c_str(), G_URI_FLAGS_NON_DNS, nullptr), &g_uri_unref);
  if (!uri) return std::nullopt;
  ParsedURL parsed;
  if (const char* scheme = g_uri_get_scheme(uri.get())) parsed.scheme = scheme;
  if (const char* host = g_uri_get_host(uri.get())) parsed.host = host;
  return parsed;
}

std::optional<std::string> webHost(const std::optional<ParsedURL>& url) {
  if (!url || url->scheme.empty()) return std::nullopt;
  std::string scheme = lowercase(url->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!url->host) return std::nullopt;
  std::string host = lowercase(*url->host);
  if (host.empty()) return std::nullopt;
  return cutToCharacters(host, maxHostLength);
}

}  // namespace corvane::helper
