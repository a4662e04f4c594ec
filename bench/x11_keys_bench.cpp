// Key event to gesture line, against the physical limit: the real helper in an X session and a
// bare XInput 2 raw-event listener receive the same XTEST key press; both arrival times are
// taken from one poll, round after round. Then the keyboard with the helper stopped: how long a
// typed key takes to reach the focused window while a swallowed shortcut key is down. Needs a
// display (run it in the test session).
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>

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
constexpr unsigned kF5 = 71;          // the shortcut's key: taps on key down, types nothing here
constexpr unsigned kLeftSuper = 133;  // a swallowed shortcut key, grabbed by the helper
constexpr unsigned kA = 38;
constexpr int kStoppedRounds = 20;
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
      "\"gestures\":[\"tap\"]},{\"id\":\"held\",\"keyCode\":55,\"gestures\":[\"holdStart\"]}]}\n");
  for (int i = 0; i < 10; ++i) {
    auto line = helper.nextLine(kTimeout);
    if (!line) return false;
    if (line->find("\"tapState\"") != std::string::npos) return true;
  }
  return false;
}

// A focused window of the poster's that reports the key presses it gets.
Window focusedWindow(Display* display) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XMapRaised(display, window);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != MapNotify);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  return window;
}

void fake(Display* display, unsigned key, bool press) {
  XTestFakeKeyEvent(display, key, press ? True : False, CurrentTime);
  XSync(display, False);
}

// Types the A key and waits for the window to get it: the time taken, or nothing after 2 s.
std::optional<double> typeAndWait(Display* display, Window window) {
  while (XPending(display) > 0) {
    XEvent stale;
    XNextEvent(display, &stale);
  }
  auto start = SteadyClock::now();
  fake(display, kA, true);
  fake(display, kA, false);
  while (microseconds(SteadyClock::now() - start) < 2e6) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (XPending(display) == 0) poll(&fd, 1, 10);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress && event.xkey.window == window && event.xkey.keycode == kA)
        return microseconds(SteadyClock::now() - start);
    }
  }
  return std::nullopt;
}

// A typed key with the helper stopped, after the shortcut key went down (`stopFirst` false) or
// while the helper was already stopped (`stopFirst` true; the key is then let go first).
void measureStopped(Display* display, corvane::tools::HostProcess& helper, bool stopFirst) {
  Window window = focusedWindow(display);
  std::vector<double> times;
  int lost = 0;
  for (int i = 0; i < kStoppedRounds; ++i) {
    if (stopFirst) kill(helper.pid(), SIGSTOP);
    fake(display, kLeftSuper, true);
    if (!stopFirst) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(helper.pid(), SIGSTOP);
    } else {
      fake(display, kLeftSuper, false);
    }
    auto time = typeAndWait(display, window);
    if (!stopFirst) fake(display, kLeftSuper, false);
    kill(helper.pid(), SIGCONT);
    if (time)
      times.push_back(*time);
    else
      ++lost;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    helper.linesUntilQuiet(0.05);
  }
  XDestroyWindow(display, window);
  std::printf("helper stopped %s: ", stopFirst ? "before the press" : "while held     ");
  if (times.empty()) {
    std::printf("no key arrived in %d rounds\n", kStoppedRounds);
    return;
  }
  std::printf("median %7.1f us, max %7.1f us, over 2 s %d of %d (goal: every key within 100 ms)\n",
              percentile(times, 0.5), percentile(times, 1.0), lost, kStoppedRounds);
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
  measureStopped(poster, helper, false);
  measureStopped(poster, helper, true);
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
