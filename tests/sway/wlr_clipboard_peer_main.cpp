// Another application that copies an item of several types on a wlroots compositor: each
// argument MIME=HEX is one type and its bytes in hexadecimal; none empties the clipboard.
// Prints "ready" once the compositor made it the selection, and serves it until replaced.
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/wayland/wayland_mime.h"
#include "platform/wayland/wlr_pasteboard.h"

namespace wl = corvane::helper::wayland;
using corvane::helper::PasteboardBytes;

namespace {

PasteboardBytes fromHex(const std::string& hex) {
  PasteboardBytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::shared_ptr<wl::WaylandDisplay> display = wl::WaylandDisplay::connect();
  auto pasteboard = wl::WlrPasteboard::create(display);
  if (!pasteboard) {
    std::fprintf(stderr, "no data-control clipboard\n");
    return 1;
  }
  std::vector<corvane::helper::NewPasteboardItem> items;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto equals = arg.rfind('=');
    if (equals == std::string::npos) return 2;
    const std::string mimeType = arg.substr(0, equals);
    if (items.empty()) items.emplace_back();
    // Tagged with its MIME type: offered under that name alone.
    items[0].data[wl::typeOfMime(mimeType)] = corvane::helper::PasteboardData(
        fromHex(arg.substr(equals + 1)), corvane::helper::PasteboardTypeTag{mimeType, 8});
  }
  if (!pasteboard->writeItems(std::move(items))) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  if (argc == 1) return 0;
  const auto written = pasteboard->changeCount();
  while (pasteboard->changeCount() == written && !display->lost())
    g_main_context_iteration(nullptr, TRUE);
  return 0;
}
