// The Linux catalogue's rows: the browsers and remote clients of a Debian desktop under each
// name they go by (desktop entry, Flatpak id, window class, whatever the letter case).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/linux_catalogue.h"

namespace corvane::testing {
namespace {

using helper::RunningApp;
using helper::linuxdesktop::LinuxCatalogue;

// Only id and name vary between rows. The 4242 and the empty last field are the same in each, so a
// differing answer can come from these two alone.
RunningApp app(std::optional<std::string> id, std::optional<std::string> name = std::nullopt) {
  return {4242, std::move(id), std::move(name), std::nullopt};
}

TEST(LinuxCatalogue, BrowsersAndTheChromiumFamily) {
  struct Case {
    const char* id;
    bool browser;
    bool chromium;
  };
  // "google-chrome" and "Google-chrome" must give the same answers, so letter case may not matter.
  // "chromium-extra" must fail both checks, which rules out matching by prefix or substring.
  const Case cases[] = {
      {"chromium", true, true},
      {"Chromium", true, true},
      {"org.chromium.Chromium", true, true},
      {"google-chrome", true, true},
      {"Google-chrome", true, true},
      {"microsoft-edge", true, true},
      {"Brave-browser", true, true},
      {"com.brave.Browser", true, true},
      {"vivaldi-stable", true, true},
      {"firefox-esr", true, false},
      {"firefox", true, false},
      {"org.mozilla.firefox", true, false},
      {"org.gnome.Epiphany", true, false},
      {"chromium-extra", false, false},
      {"org.gnome.TextEditor", false, false},
  };
  LinuxCatalogue catalogue;
  for (const Case& c : cases) {
    EXPECT_EQ(catalogue.isBrowser(app(c.id)), c.browser) << c.id;
    EXPECT_EQ(catalogue.isChromiumBrowser(app(c.id)), c.chromium) << c.id;
    // The browser column is the expectation here, not the chromium one: "firefox" has true and
    // false there and must still count as lazy.
    EXPECT_EQ(catalogue.buildsAccessibilityLazily(app(c.id)), c.browser) << c.id;
  }
  // "code" is not among the browser rows, so the lazy set has to be wider than the browser set.
  EXPECT_TRUE(catalogue.buildsAccessibilityLazily(app("code"))) << "an Electron application";
}

TEST(LinuxCatalogue, RemoteClientsByNameClassOrDisplayName) {
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> match;
  };
  // The third column is the catalogue's own spelling, not the application's: "Xfreerdp" yields
  // "xfreerdp", and "qemu-system-x86_64" yields just the prefix "qemu-system-". A display name can
  // match on a part, as "Example Remote Desktop" does with "remote desktop", while the id
  // "remmina-extra" must not match at all.
  const Case cases[] = {
      {"org.remmina.Remmina", "Remmina", "org.remmina.Remmina"},
      {"xfreerdp", std::nullopt, "xfreerdp"},
      {"Xfreerdp", std::nullopt, "xfreerdp"},
      {"Vncviewer", "TigerVNC Viewer", "vncviewer"},
      {"Remote-viewer", std::nullopt, "remote-viewer"},
      {"VirtualBox Machine", std::nullopt, "VirtualBox Machine"},
      {"qemu-system-x86_64", std::nullopt, "qemu-system-"},
      {"org.example.Tool", "Example Remote Desktop", "remote desktop"},
      {std::nullopt, "AnyDesk", "anydesk"},
      {"org.gnome.Nautilus", "Files", std::nullopt},
      {"remmina-extra", std::nullopt, std::nullopt},
  };
  LinuxCatalogue catalogue;
  for (const Case& c : cases)
    EXPECT_EQ(catalogue.remoteClientMatch(app(c.id, c.name)), c.match) << c.id.value_or("-");
}

TEST(LinuxCatalogue, OnlyClientsKnownToWatchTheClipboardSkipTheFocusRoundTrip) {
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool watches;
  };
  // Being a remote client is not enough: "VirtualBox Machine" matches in the test above and is
  // false here. The display name does not count either, since "Remmina" without an id is false.
  const Case cases[] = {
      {"xfreerdp", std::nullopt, true},
      {"Xfreerdp", std::nullopt, true},
      {"org.remmina.Remmina", "Remmina", true},
      {"Vncviewer", "TigerVNC Viewer", true},
      {"remote-viewer", std::nullopt, true},
      {"sdl-freerdp", std::nullopt, false},
      {"VirtualBox Machine", std::nullopt, false},
      {"anydesk", std::nullopt, false},
      {std::nullopt, "Remmina", false},
      {"org.gnome.Nautilus", "Files", false},
  };
  LinuxCatalogue catalogue;
  for (const Case& c : cases)
    EXPECT_EQ(catalogue.remoteClientWatchesClipboard(app(c.id, c.name)), c.watches)
        << c.id.value_or("-");
}

TEST(LinuxCatalogue, OwnApplicationsAndTheApplicationsLookedUp) {
  LinuxCatalogue catalogue;
  EXPECT_TRUE(catalogue.isOwnApplication(app("com.corvane.host")));
  // A shared "corvane" in the id must not make an application our own.
  EXPECT_FALSE(catalogue.isOwnApplication(app("org.corvane")));
  EXPECT_EQ(catalogue.focusTransitApplication(), "org.gnome.Nautilus");
  EXPECT_EQ(catalogue.settingsApplication(), "org.gnome.Settings");
  // Only that the list has entries is checked, so its contents can change without touching this
  // test.
  EXPECT_FALSE(catalogue.alwaysRunningApplications().empty());
}

}  // namespace
}  // namespace corvane::testing
