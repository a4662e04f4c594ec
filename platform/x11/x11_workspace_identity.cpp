// Naming the application behind a window: its process, its id and its display name.
#include "platform/x11/x11_workspace_identity.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace corvane::helper::x11 {
namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

std::string withoutDesktopSuffix(std::string name) {
  if (name.ends_with(kDesktopSuffix)) name.resize(name.size() - kDesktopSuffix.size());
  return name;
}

std::string lowercasedAscii(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The display name of the desktop entry `id`.desktop; nothing when there is none.
std::optional<std::string> desktopEntryName(const std::string& id) {
  if (id.empty()) return std::nullopt;
  std::string file = id + std::string(kDesktopSuffix);
  std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
      g_desktop_app_info_new(file.c_str()), g_object_unref);
  if (!info) return std::nullopt;
  const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
  return name ? std::optional<std::string>(name) : std::nullopt;
}

// A sandboxed process names its application in the sandbox's own info file.
std::optional<std::string> flatpakIdOf(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string path = "/proc/" + std::to_string(pid) + "/root/.flatpak-info";
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  gchar* name = g_key_file_get_string(file.get(), "Application", "name", nullptr);
  if (!name) return std::nullopt;
  std::string id(name);
  g_free(name);
  return id.empty() ? std::nullopt : std::optional<std::string>(id);
}

// The kernel's name of the process: what a window without a class (GTK 4 without an
// application id leaves both names empty) is still known by.
std::optional<std::string> processNameOf(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  gchar* contents = nullptr;
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  if (!g_file_get_contents(path.c_str(), &contents, nullptr, nullptr)) return std::nullopt;
  std::string name = g_strstrip(contents);
  g_free(contents);
  return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

}  // namespace

std::int32_t windowPid(Display* display, const WorkspaceAtoms& atoms, Window window) {
  // The server knows which local process owns the window; the property is the client's own
  // word, which a sandbox gives in its own numbering (Flatpak applications say 2).
  if (std::int32_t server = clientPidOf(display, window); server > 0) return server;
  auto pid = cardinalsOf(display, window, atoms.wmPid, XA_CARDINAL, 1);
  if (!pid.empty() && pid.front() > 0 && pid.front() <= 0x7fffffff)
    return static_cast<std::int32_t>(pid.front());
  return 0;
}

AppIdentity identifyWindow(Display* display, const WorkspaceAtoms& atoms, Window window,
                           std::int32_t pid) {
  AppIdentity identity;
  identity.pid = pid;
  auto windowClass = windowClassOf(display, window);

  std::optional<std::string> declared = flatpakIdOf(identity.pid);
  if (!declared) declared = textOf(display, window, atoms.gtkApplicationId);
  if (!declared) {
    if (auto file = textOf(display, window, atoms.kdeDesktopFile))
      declared = withoutDesktopSuffix(*file);
  }
  if (declared) {
    identity.id = declared;
    identity.name = desktopEntryName(*declared);
  } else if (windowClass) {
    // Debian names most desktop entries after the window's instance or class.
    for (const std::string& candidate :
         {windowClass->instance, lowercasedAscii(windowClass->name)}) {
      if (auto name = desktopEntryName(candidate)) {
        identity.id = candidate;
        identity.name = name;
        break;
      }
    }
  }
  if (windowClass && !windowClass->name.empty()) {
    if (!identity.id) identity.id = windowClass->name;
    if (!identity.name) identity.name = windowClass->name;
  }
  if (!identity.id) {
    identity.id = processNameOf(identity.pid);
    if (!identity.name) identity.name = identity.id;
  }
  return identity;
}

}  // namespace corvane::helper::x11
