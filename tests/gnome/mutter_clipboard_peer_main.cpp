// Another application on mutter's clipboard, through a remote desktop session of its own.
//   peer MIME=HEX...   copies one item (none: empties the clipboard); prints "ready" once it is
//                      the clipboard, and serves it until replaced
//   peer --paste MIME  prints the clipboard's bytes of MIME in hexadecimal; status 1 if refused
//   peer --types       prints the clipboard's MIME types, one a line
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/gnome/mutter_pasteboard.h"
#include "platform/wayland/wayland_mime.h"
#include "platform/wayland/wayland_pipes.h"

namespace gn = corvane::helper::gnome;
namespace wl = corvane::helper::wayland;
using corvane::helper::PasteboardBytes;

namespace {

PasteboardBytes fromHex(const std::string& hex) {
  PasteboardBytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

int paste(gn::MutterRemoteDesktop& session, const std::string& mime) {
  session.sync();
  const int fd = session.selectionRead(mime);
  if (fd < 0) return 1;
  auto read = wl::readPipe(fd, 5.0, std::size_t{64} << 20);
  if (!read.whole) return 1;
  for (auto byte : read.bytes) std::printf("%02x", byte);
  std::printf("\n");
  return 0;
}

int copy(gn::MutterRemoteDesktop& session, gn::MutterPasteboard& pasteboard, int argc,
         char** argv) {
  std::vector<corvane::helper::NewPasteboardItem> items;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto equals = arg.rfind('=');
    if (equals == std::string::npos) return 2;
    const std::string mimeType = arg.substr(0, equals);
    if (items.empty()) items.emplace_back();
    items[0].data[wl::typeOfMime(mimeType)] = corvane::helper::PasteboardData(
        fromHex(arg.substr(equals + 1)), corvane::helper::PasteboardTypeTag{mimeType, 8});
  }
  if (!pasteboard.writeItems(std::move(items))) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  if (argc == 1) return 0;
  const auto written = pasteboard.changeCount();
  while (pasteboard.changeCount() == written && !session.closed())
    g_main_context_iteration(nullptr, TRUE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::shared_ptr<gn::MutterRemoteDesktop> session = gn::MutterRemoteDesktop::open(nullptr);
  if (!session) {
    std::fprintf(stderr, "no remote desktop session\n");
    return 1;
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--paste" && argc == 3) return paste(*session, argv[2]);
  if (mode == "--types") {
    session->sync();
    for (const auto& mime : session->selection().mimeTypes) std::printf("%s\n", mime.c_str());
    return 0;
  }
  gn::MutterPasteboard pasteboard(session);
  return copy(*session, pasteboard, argc, argv);
}
