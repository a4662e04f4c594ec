// Key event to gesture line, against the physical limit: the real helper in an X session and a
// bare XInput 2 raw-event listener receive the same XTEST key press; both arrival times are
// taken from one poll, round after round. Needs a display (run it in the test session).
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/host_process.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kRounds = 300;
constexpr unsigned kF5 = 71;  // the shortcut's key: taps on key down, types nothing here
constexpr double kTimeout = 5.0;

// A client that only listens to raw key presses on the root window.
class BareListener {
 public:
  BareListener() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) return;
    int major = 2;
    int minor = 2;
    XIQueryVersion(display_, &major, &minor);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
    ready_ = true;
  }
  ~BareListener() {
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return ready_; }
  int fd() const { return ConnectionNumber(display_); }
  // True when a raw press has been read.
  bool readPress() {
    bool pressed = false;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == GenericEvent && event.xcookie.extension == opcode_ &&
          event.xcookie.evtype == XI_RawKeyPress)
        pressed = true;
    }
    return pressed;
  }

 private:
  Display* display_;
  int opcode_ = 0;
  bool ready_ = false;
};

double microseconds(SteadyClock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Round {
  double listener;
  double helper;
};

// One key press; the time until each receiver has it, or nothing on timeout.
std::optional<Round> measure(Display* poster, BareListener& listener,
                             corvane::tools::HostProcess& helper) {
  auto start = SteadyClock::now();
  XTestFakeKeyEvent(poster, kF5, True, CurrentTime);
  XFlush(poster);
  std::optional<double> listened;
  std::optional<double> gesture;
  while ((!listened || !gesture) && microseconds(SteadyClock::now() - start) < kTimeout * 1e6) {
    pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {helper.eventFd(), POLLIN, 0}};
    poll(fds, 2, 100);
    auto now = SteadyClock::now();
    if (!listened && listener.readPress()) listened = microseconds(now - start);
    if (!gesture && fds[1].revents) {
      helper.pump();
      for (const std::string& line : helper.takeLines())
        if (line.find("\"gesture\"") != std::string::npos) gesture = microseconds(now - start);
    }
  }
  XTestFakeKeyEvent(poster, kF5, False, CurrentTime);
  XSync(poster, False);
  if (!listened || !gesture) return std::nullopt;
  return Round{*listened, *gesture};
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

bool startHelper(corvane::tools::HostProcess& helper) {
  helper.write(
      "{\"type\":\"updateShortcuts\",\"shortcuts\":[{\"id\":\"bench\",\"keyCode\":96,"
      "\"gestures\":[\"tap\"]}]}\n");
  for (int i = 0; i < 10; ++i) {
    auto line = helper.nextLine(kTimeout);
    if (!line) return false;
    if (line->find("\"tapState\"") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main() {
  Display* poster = XOpenDisplay(nullptr);
  BareListener listener;
  if (!poster || !listener.ready()) {
    std::fprintf(stderr, "no X display with XInput 2\n");
    return 1;
  }
  corvane::tools::HostProcess helper(HELPER_PATH);
  if (!startHelper(helper)) {
    std::fprintf(stderr, "the helper does not watch the keyboard here (no tapState)\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  helper.linesUntilQuiet(0.2);
  std::vector<double> bare;
  std::vector<double> line;
  for (int i = 0; i < kRounds; ++i) {
    if (auto round = measure(poster, listener, helper)) {
      bare.push_back(round->listener);
      line.push_back(round->helper);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(poster);
  if (bare.empty()) {
    std::fprintf(stderr, "no round completed\n");
    return 1;
  }
  double bareMedian = percentile(bare, 0.5);
  double lineMedian = percentile(line, 0.5);
  std::printf("rounds %zu of %d\n", bare.size(), kRounds);
  std::printf("bare XI2 listener : median %7.1f us, p90 %7.1f us\n", bareMedian,
              percentile(bare, 0.9));
  std::printf("helper gesture line: median %7.1f us, p90 %7.1f us\n", lineMedian,
              percentile(line, 0.9));
  std::printf("ratio of medians   : %.2f (goal: at most 1.5)\n", lineMedian / bareMedian);
  return 0;
}
