#pragma once

// Other applications on the X11 clipboard, for the tests: a client of its own connection,
// run on its own thread, that copies (owns CLIPBOARD with given targets, sending large data in
// INCR steps), pastes (converts a target, reading INCR), exits, and plays a clipboard manager.
// Written against the protocol directly, not with the backend's code, so that the two cannot
// agree on a mistake. Calls from the test thread wait for the peer, running `pump` meanwhile
// so that a backend on the test thread can answer it.

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// One target of a selection: its name, the type and format it is answered with, its bytes.
struct PeerTarget {
  std::string target;
  std::string type;
  int format = 8;
  std::vector<std::uint8_t> bytes;
  bool operator==(const PeerTarget&) const = default;
};
// Names, type, format and size: the bytes of an image are no use in a failure message.
void PrintTo(const PeerTarget& target, std::ostream* out);

PeerTarget textTarget(const std::string& target, const std::string& text);
// `size` bytes that start like a PNG image, as an image copied by the user.
std::vector<std::uint8_t> pngLike(std::size_t size);

// In target name order: the order of types within an item is not kept.
void sortByTarget(std::vector<PeerTarget>& targets);

class ClipboardPeer {
 public:
  // Bounds each wait of the peer for another client; only a hung backend reaches it.
  static constexpr double kWaitSeconds = 5.0;

  explicit ClipboardPeer(std::function<void()> pump = {});
  ~ClipboardPeer();
  ClipboardPeer(const ClipboardPeer&) = delete;
  ClipboardPeer& operator=(const ClipboardPeer&) = delete;

  bool connected();
  // Owns CLIPBOARD with `targets` (TARGETS and TIMESTAMP are added); false if it could not.
  bool copy(std::vector<PeerTarget> targets);
  // Data above this many bytes goes out in INCR steps of this size.
  void setChunkBytes(std::size_t bytes);
  // Converts CLIPBOARD to `target`; nothing when refused or unanswered.
  std::optional<PeerTarget> paste(const std::string& target);
  // The same without waiting: the answer and when it was complete.
  struct LatePaste {
    std::optional<PeerTarget> data;
    std::chrono::steady_clock::time_point done;
  };
  std::future<LatePaste> pasteLater(const std::string& target);
  // Answers each conversion of its own clipboard only after `seconds`, as a busy application.
  void setAnswerDelay(double seconds);
  // Answers conversions of `target` only after `seconds`, as an owner that makes it on request.
  void setTargetDelay(const std::string& target, double seconds);
  // Starts pasting `target`, takes the first INCR step, then exits without reading the rest.
  // False when the answer was not INCR.
  bool pasteAndVanish(const std::string& target);
  // Keeps the clipboard from being empty, as clipboard tools can be set to: it reads every new
  // owner's text, and when nobody owns the clipboard it takes it back with the last one read.
  bool becomeRefiller();
  // How many times the refiller took the clipboard back.
  int refills();
  // Several targets in one MULTIPLE conversion; nothing for each one refused.
  std::optional<std::vector<std::optional<PeerTarget>>> pasteMultiple(
      const std::vector<std::string>& targets);
  // The owner's TARGETS, as names; nothing when refused or unanswered.
  std::optional<std::vector<std::string>> targets();
  // Every data target of the clipboard with its data, as a clipboard manager reads it;
  // nothing at all (not even the hint) when the owner asks for it to be left alone.
  std::optional<std::vector<PeerTarget>> readAllAsManager();
  // The owner of CLIPBOARD now (None when nobody).
  Window owner();
  // Whether this peer's window owns CLIPBOARD.
  bool ownsClipboard();
  // Closes the connection, as an application that exits; the next call opens a new one.
  void exitApplication();
  // Owns CLIPBOARD_MANAGER and answers SAVE_TARGETS like a clipboard manager: it reads the
  // content (leaving concealed content alone) and owns CLIPBOARD with what it stored.
  bool becomeManager();
  // How many SAVE_TARGETS requests the manager answered.
  int saves();

 private:
  void run();
  void call(std::function<void()> task);
  void open();
  void handle(XEvent& event);
  bool waitEvent(const std::function<bool(const XEvent&)>& awaited, XEvent& out);
  std::optional<PeerTarget> convert(Atom selection, Atom target);
  void serve(const XSelectionRequestEvent& request);
  void save(const XSelectionRequestEvent& request);
  void takeClipboard(std::vector<PeerTarget> targets);
  Atom atom(const std::string& name);
  std::string name(Atom atom);

  std::function<void()> pump_;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  int wake_[2] = {-1, -1};

  // Peer thread only.
  Display* display_ = nullptr;
  Window window_ = None;
  std::vector<PeerTarget> owned_;
  Time ownedAt_ = CurrentTime;
  bool manager_ = false;
  int saves_ = 0;
  std::size_t chunkBytes_ = 1 << 18;
  double answerDelay_ = 0;
  std::vector<std::pair<Atom, double>> targetDelays_;
  bool refiller_ = false;
  int refills_ = 0;
  std::vector<PeerTarget> lastRead_;
  int xfixesEvent_ = -1;
  void ownerChanged(Window owner);
  struct Transfer {
    Window requestor;
    Atom property;
    PeerTarget data;
    std::size_t offset;
  };
  std::vector<Transfer> transfers_;
};

// Every data target of the clipboard as another application reads it, in target name order;
// nothing when nobody owns it.
std::optional<std::vector<PeerTarget>> clipboardNow();

}  // namespace corvane::testing
