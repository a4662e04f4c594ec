#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/protocol/protocol.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_proxy.h"

struct org_kde_plasma_window;
struct org_kde_plasma_window_management;

namespace corvane::helper::kde {

// One application window as KWin's window management protocol tells it, once its initial
// state came.
struct PlasmaWindow {
  std::string uuid;
  std::string appId;
  std::string title;
  std::int32_t pid = 0;
  bool active = false;
  bool fullScreen = false;
  bool minimized = false;
  bool skipTaskbar = false;   // panels, the desktop, notifications
  std::optional<Rect> frame;  // in the compositor's global coordinates
};

// KWin's windows, kept up to date from the main context (org_kde_plasma_window_management,
// version 13 or later: windows named by uuid). KWin offers the protocol only to the clients a
// desktop entry authorises (X-KDE-Wayland-Interfaces).
class KdeWindows {
 public:
  // Nothing when the compositor does not offer the protocol to this process.
  static std::unique_ptr<KdeWindows> create(std::shared_ptr<wayland::WaylandDisplay> display);
  ~KdeWindows();
  KdeWindows(const KdeWindows&) = delete;
  KdeWindows& operator=(const KdeWindows&) = delete;

  // Front to back as the compositor stacks them; windows of unknown place last.
  std::vector<PlasmaWindow> list() const;
  std::optional<PlasmaWindow> active() const;
  // Asks the compositor to give the window the focus; false when it is gone.
  bool activate(const std::string& uuid);
  // Asks the compositor to set the window's states in `mask` (the protocol's state flags) to
  // those of `states`, as a task bar does; false when it is gone.
  bool requestStates(const std::string& uuid, std::uint32_t mask, std::uint32_t states);
  // Waits until the compositor has told every change made so far; false once the connection
  // is lost.
  bool sync() { return display_->roundtrip(); }
  // Called on the main context after each change of any window.
  void onChange(std::function<void()> changed) { changed_ = std::move(changed); }

  struct Record;
  // Called by the window records' listeners.
  void onRecordChanged(Record& record);
  void onRecordUnmapped(Record& record);

 private:
  KdeWindows(std::shared_ptr<wayland::WaylandDisplay> display,
             wayland::WaylandProxy<org_kde_plasma_window_management> manager);
  static void onWindow(void* self, org_kde_plasma_window_management*, std::uint32_t,
                       const char* uuid);
  static void onStacking(void* self, org_kde_plasma_window_management*, const char* uuids);

  std::shared_ptr<wayland::WaylandDisplay> display_;
  wayland::WaylandProxy<org_kde_plasma_window_management> manager_;
  std::map<std::string, std::unique_ptr<Record>> records_;
  std::vector<std::string> stacking_;  // bottom to top
  std::function<void()> changed_;
};

}  // namespace corvane::helper::kde
