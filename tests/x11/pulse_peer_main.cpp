// Another application for the audio tests: opens sound streams on the session's sound server
// on request, one answer line on standard output each, and keeps them open until its input
// closes.
//
//   play                -> {"ok":bool}  a playback stream on the default output
//   record DEVICE       -> {"ok":bool}  a recording stream from DEVICE (a source's name)
//   meter DEVICE        -> {"ok":bool}  a level meter's stream (peak detection) from DEVICE
//   paused DEVICE       -> {"ok":bool}  a recording stream from DEVICE, corked once connected
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <functional>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Stream = std::unique_ptr<pa_simple, decltype(&pa_simple_free)>;

Stream open(pa_stream_direction_t direction, const char* device) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
  int error = 0;
  return Stream(pa_simple_new(nullptr, "pulse-peer", direction, device, "peer stream", &spec,
                              nullptr, nullptr, &error),
                pa_simple_free);
}

// Streams with flags the simple interface does not offer, on a connection of their own.
class AsyncStreams {
 public:
  ~AsyncStreams() {
    for (pa_stream* stream : streams_) pa_stream_unref(stream);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }

  bool record(const std::string& device, pa_stream_flags_t flags, bool cork) {
    if (!connected()) return false;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 25, 1};
    pa_stream* stream = pa_stream_new(context_, "peer stream", &spec, nullptr);
    if (!stream) return false;
    streams_.push_back(stream);
    if (pa_stream_connect_record(stream, device.c_str(), nullptr, flags) < 0) return false;
    if (!iterateUntil([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }) ||
        pa_stream_get_state(stream) != PA_STREAM_READY)
      return false;
    if (!cork) return true;
    pa_operation* op = pa_stream_cork(stream, 1, nullptr, nullptr);
    bool done =
        op && iterateUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (op) pa_operation_unref(op);
    return done;
  }

 private:
  bool connected() {
    if (context_) return pa_context_get_state(context_) == PA_CONTEXT_READY;
    loop_ = pa_mainloop_new();
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "pulse-peer");
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    return iterateUntil([&] {
             auto state = pa_context_get_state(context_);
             return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
           }) &&
           pa_context_get_state(context_) == PA_CONTEXT_READY;
  }
  bool iterateUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i)
      if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) return false;
    return done();
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::vector<pa_stream*> streams_;
};

}  // namespace

int main() {
  AsyncStreams async;
  std::vector<Stream> streams;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, device;
    words >> command >> device;
    Stream stream(nullptr, pa_simple_free);
    if (command == "play") stream = open(PA_STREAM_PLAYBACK, nullptr);
    if (command == "record") stream = open(PA_STREAM_RECORD, device.c_str());
    bool ok = stream != nullptr;
    if (command == "meter") ok = async.record(device, PA_STREAM_PEAK_DETECT, false);
    if (command == "paused") ok = async.record(device, PA_STREAM_NOFLAGS, true);
    std::cout << (ok ? "{\"ok\":true}" : "{\"ok\":false}") << std::endl;
    if (stream) streams.push_back(std::move(stream));
  }
  return 0;
}
