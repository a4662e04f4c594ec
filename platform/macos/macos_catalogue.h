#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper/system/application_catalogue.h"

namespace corvane::helper::macos {

// Bundle identifiers the helper looks up by name.
namespace bundleid {
inline constexpr const char* finder = "com.apple.finder";
inline constexpr const char* dock = "com.apple.dock";
inline constexpr const char* systemSettings = "com.apple.systempreferences";
}  // namespace bundleid

// The application facts of a desktop whose applications are named by bundle identifiers and
// live in bundles on disk. Its tables are data in the source file; the fakes and the headless
// backend use it too.
class MacCatalogue final : public ApplicationCatalogue {
 public:
  using FileExists = std::function<bool(const std::string& path)>;

  // `fileExists` looks into the bundles (the framework test of lazy accessibility).
  explicit MacCatalogue(FileExists fileExists) : fileExists_(std::move(fileExists)) {}

  bool isBrowser(const RunningApp& app) const override;
  bool isChromiumBrowser(const RunningApp& app) const override;
  bool buildsAccessibilityLazily(const RunningApp& app) const override;
  std::optional<std::string> remoteClientMatch(const RunningApp& app) const override;
  bool isOwnApplication(const RunningApp& app) const override;
  std::optional<std::string> focusTransitApplication() const override;
  std::optional<std::string> settingsApplication() const override;
  std::vector<std::string> alwaysRunningApplications() const override;

 private:
  FileExists fileExists_;
};

}  // namespace corvane::helper::macos
