// Another application for the audio tests: opens sound streams on the session's sound server
// on request, one answer line on standard output each, and keeps them open until its input
// closes.
//
//   play                -> {"ok":bool}  a playback stream on the default output
//   record DEVICE       -> {"ok":bool}  a recording stream from DEVICE (a source's name)
#include <pulse/simple.h>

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

}  // namespace

int main() {
  std::vector<Stream> streams;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, device;
    words >> command >> device;
    Stream stream(nullptr, pa_simple_free);
    if (command == "play") stream = open(PA_STREAM_PLAYBACK, nullptr);
    if (command == "record") stream = open(PA_STREAM_RECORD, device.c_str());
    std::cout << (stream ? "{\"ok\":true}" : "{\"ok\":false}") << std::endl;
    if (stream) streams.push_back(std::move(stream));
  }
  return 0;
}
