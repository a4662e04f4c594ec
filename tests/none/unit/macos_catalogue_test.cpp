#include "platform/macos/macos_catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace corvane::helper::macos {
namespace {

const std::set<std::string> kFiles = {
    "/Applications/Notes.app/Contents/Frameworks/Electron Framework.framework"};

struct Facts {
  bool browser = false;
  bool chromium = false;
  bool lazy = false;
  std::optional<std::string> remote = std::nullopt;
  bool own = false;

  bool operator==(const Facts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Facts& f) {
  return out << "{browser " << f.browser << ", chromium " << f.chromium << ", lazy " << f.lazy
             << ", remote " << f.remote.value_or("-") << ", own " << f.own << "}";
}

// One row per application: what the catalogue says of it.
TEST(MacCatalogueTest, AnswersEachFactFromItsTable) {
  MacCatalogue catalogue([](const std::string& path) { return kFiles.count(path) > 0; });
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> bundle;
    Facts facts;
  };
  const Case cases[] = {
      {"com.google.Chrome", "Chrome", {}, {.browser = true, .chromium = true, .lazy = true}},
      {"com.google.Chrome.canary", {}, {}, {.browser = true, .chromium = true, .lazy = true}},
      // A browser by prefix, but not one of the exact Chromium ids.
      {"com.google.Chrome.nightly", {}, {}, {.browser = true, .lazy = true}},
      {"company.thebrowser.Browser", {}, {}, {.browser = true, .chromium = true, .lazy = true}},
      {"org.mozilla.firefox", {}, {}, {.browser = true, .lazy = true}},
      {"com.apple.Safari", {}, {}, {.browser = true, .lazy = true}},
      {"com.google.chrome", {}, {}, {}},
      {"com.example.notes", "Notes", "/Applications/Notes.app", {.lazy = true}},
      {"com.example.notes", "Notes", "/Applications/Notes.app/", {.lazy = true}},
      {"com.example.editor", "Editor", "/Applications/Editor.app", {}},
      {"com.microsoft.rdc.macos", "Remote Desktop", {}, {.remote = "com.microsoft.rdc."}},
      {"com.vmware.fusionX", {}, {}, {.remote = "com.vmware.fusion"}},
      {{}, "WINDOWS APP", {}, {.remote = "windows app"}},
      {"com.example.viewer", "Parsec Shadow", {}, {.remote = "shadow"}},
      {"com.Parallels.desktop", {}, {}, {}},
      {"com.corvane.helper", "Helper", {}, {.own = true}},
      {"com.corvaneapp", {}, {}, {.own = true}},
      {"org.corvane.helper", {}, {}, {}},
      {{}, {}, {}, {}},
  };
  std::int32_t pid = 100;
  for (const Case& c : cases) {
    const RunningApp app{pid++, c.id, c.name, c.bundle};
    const Facts facts{catalogue.isBrowser(app), catalogue.isChromiumBrowser(app),
                      catalogue.buildsAccessibilityLazily(app), catalogue.remoteClientMatch(app),
                      catalogue.isOwnApplication(app)};
    EXPECT_EQ(facts, c.facts) << c.id.value_or("-") << " / " << c.name.value_or("-") << " / "
                              << c.bundle.value_or("-");
  }
}

TEST(MacCatalogueTest, NamesTheApplicationsTheServicesLookUp) {
  MacCatalogue catalogue(nullptr);
  EXPECT_EQ(catalogue.focusTransitApplication(), "com.apple.finder");
  EXPECT_EQ(catalogue.settingsApplication(), "com.apple.systempreferences");
  EXPECT_EQ(catalogue.alwaysRunningApplications(),
            (std::vector<std::string>{"com.apple.finder", "com.apple.dock"}));
  // Without a way to look into bundles, nothing is found lazy but the browsers.
  EXPECT_FALSE(catalogue.buildsAccessibilityLazily(
      {1, std::string("com.example.notes"), {}, std::string("/Applications/Notes.app")}));
}

}  // namespace
}  // namespace corvane::helper::macos
