// Which macOS applications are browsers, remote clients, lazy in accessibility or our own.
#include "platform/macos/macos_catalogue.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane::helper::macos {
namespace {

// Tested in this order as plain prefixes of the bundle identifier.
constexpr std::array<std::string_view, 12> kBrowserBundlePrefixes = {
    "com.google.Chrome",     "com.apple.Safari",    "org.chromium.Chromium",
    "com.microsoft.edgemac", "com.brave.Browser",   "company.thebrowser.",
    "org.mozilla.",          "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
    "com.kagi.kagimacOS",    "ai.perplexity.comet", "app.zen-browser.zen"};

// Matched exactly.
constexpr std::array<std::string_view, 12> kChromiumBrowsers = {
    "com.google.Chrome",          "com.google.Chrome.beta",    "com.google.Chrome.dev",
    "com.google.Chrome.canary",   "org.chromium.Chromium",     "com.microsoft.edgemac",
    "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev", "com.brave.Browser",
    "company.thebrowser.Browser", "com.vivaldi.Vivaldi",       "com.operasoftware.Opera"};

// Tested in this order as plain prefixes of the bundle identifier.
constexpr std::array<std::string_view, 12> kRemoteBundlePrefixes = {
    "com.parallels.",  "com.microsoft.rdc.", "com.vmware.fusion",     "com.utmapp.",
    "org.virtualbox.", "tv.parsec.",         "com.philandro.anydesk", "com.teamviewer.",
    "com.citrix.",     "com.p5sys.jump.",    "com.shadow.",           "com.blade."};

// Tested in this order as substrings of the lowercased display name.
constexpr std::array<std::string_view, 7> kRemoteNameKeywords = {
    "shadow", "parallels", "remote desktop", "windows app", "anydesk", "teamviewer", "parsec"};

// Bundle identifiers of this system's own applications begin with this.
constexpr std::string_view kOwnBundlePrefix = "com.corvane";

// Where an Electron application keeps its framework, relative to its bundle.
constexpr std::string_view kElectronFramework = "Contents/Frameworks/Electron Framework.framework";

// The pointer returned points into the table itself, which has static storage, so it stays valid
// after the call; null means that no prefix matched. With two matching prefixes the earlier entry
// wins.
template <std::size_t N>
const std::string_view* firstPrefixOf(std::string_view value,
                                      const std::array<std::string_view, N>& prefixes) {
  // A bare prefix test lets one entry cover a family: "com.google.Chrome.canary" is found through
  // "com.google.Chrome".
  auto found = std::find_if(prefixes.begin(), prefixes.end(),
                            [&](std::string_view prefix) { return value.starts_with(prefix); });
  return found == prefixes.end() ? nullptr : &*found;
}

// The root locale keeps the result independent of the user's language. Under Turkish rules
// "WINDOWS" would get a dotless i and miss the lowercase keywords.
std::string lowercased(const std::string& text) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

// Adds a slash only where one is needed: "/A.app" and "/A.app/" both give "/A.app/Contents/...".
// An empty directory leaves the relative path as it is.
std::string appendPath(const std::string& directory, std::string_view relative) {
  if (directory.empty() || directory.back() == '/') return directory + std::string(relative);
  return directory + "/" + std::string(relative);
}

}  // namespace

// An application without a bundle identifier is not taken for a browser.
bool MacCatalogue::isBrowser(const RunningApp& app) const {
  return app.id && firstPrefixOf(*app.id, kBrowserBundlePrefixes);
}

// Stricter than isBrowser, since the whole identifier must be listed: "com.brave.Browser.beta" is
// a browser by its prefix but gives false here.
bool MacCatalogue::isChromiumBrowser(const RunningApp& app) const {
  return app.id && std::find(kChromiumBrowsers.begin(), kChromiumBrowsers.end(), *app.id) !=
                       kChromiumBrowsers.end();
}

// Browsers are settled from the table without touching the disk. For the rest, an empty
// fileExists_ gives false; calling an empty std::function would throw.
bool MacCatalogue::buildsAccessibilityLazily(const RunningApp& app) const {
  if (isBrowser(app)) return true;
  return app.bundlePath && fileExists_ &&
         fileExists_(appendPath(*app.bundlePath, kElectronFramework));
}

// Returns the table entry that matched, not the application's own text: "com.microsoft.rdc.macos"
// gives "com.microsoft.rdc.". The identifier is tried first, and the name counts only when that
// finds nothing.
std::optional<std::string> MacCatalogue::remoteClientMatch(const RunningApp& app) const {
  if (app.id) {
    if (auto prefix = firstPrefixOf(*app.id, kRemoteBundlePrefixes)) return std::string(*prefix);
  }
  // A missing name becomes an empty string, which contains none of the keywords and so ends in
  // nullopt.
  std::string name = lowercased(app.localizedName.value_or(""));
  for (auto keyword : kRemoteNameKeywords)
    if (name.find(keyword) != std::string::npos) return std::string(keyword);
  return std::nullopt;
}

// The prefix has no trailing dot, so the bare "com.corvane" matches as well as
// "com.corvane.helper".
bool MacCatalogue::isOwnApplication(const RunningApp& app) const {
  return app.id && app.id->starts_with(kOwnBundlePrefix);
}

std::optional<std::string> MacCatalogue::focusTransitApplication() const {
  return bundleid::finder;
}

std::optional<std::string> MacCatalogue::settingsApplication() const {
  return bundleid::systemSettings;
}

std::vector<std::string> MacCatalogue::alwaysRunningApplications() const {
  return {bundleid::finder, bundleid::dock};
}

}  // namespace corvane::helper::macos
