#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "helper/watchers/audio_system.h"
#include "helper/watchers/process_ids.h"
#include "platform/pulse/pulse_duck_store.h"

namespace corvane::helper::pulse {

// Ducking on a PulseAudio server (or PipeWire's, which speaks the same protocol). A device is
// a sink; ducking it lowers the other applications' streams playing to it (not this process's
// nor the host's), including those that start while it is ducked, and restoring puts back the
// exact volumes they had. Volumes move in steps over the ramp. What was lowered is kept on
// disk until restored, and a later start puts back what a killed helper left lowered.
// Threading: the server is talked to from libpulse's own thread; the port's calls (main queue)
// lock it and wait for the replies.
class PulseAudio final : public AudioSystem {
 public:
  // Nothing when no server answers.
  static std::unique_ptr<PulseAudio> connect(PulseDuckStore store, ProcessIds processIds);
  ~PulseAudio() override;
  PulseAudio(const PulseAudio&) = delete;
  PulseAudio& operator=(const PulseAudio&) = delete;

  bool duckingAvailable() override { return true; }
  std::vector<std::int32_t> microphoneRecorders() override;
  std::optional<AudioDeviceId> defaultOutput() override;
  std::int32_t duck(AudioDeviceId device, float level, float rampSeconds,
                    const std::set<std::int32_t>& spared) override;
  std::int32_t restore(AudioDeviceId device, float rampSeconds) override;

  // Finishes a running ramp at once (the process is about to end).
  void finishRamp();

 private:
  struct Stream {
    SavedStream saved;
    pa_channel_map map{};
    pa_cvolume from{};
    pa_cvolume to{};
    pa_cvolume current{};
    bool gone = false;
  };
  struct SinkInput;
  class Locked;

  PulseAudio(PulseDuckStore store, ProcessIds processIds);
  bool open();
  // Opens a new connection to the server (loop locked); false when none answers.
  bool connectContext();
  // After the server went away (or restarted), tries a new connection; what was ducked on
  // the old one can only be put back in the server's volume memory.
  bool ensureConnected();
  void close();
  // Waits (locked) for `op`; false when it failed or the server went away.
  bool await(pa_operation* op);
  std::int32_t lastError() const;
  std::vector<SinkInput> sinkInputs();
  bool eligible(const SinkInput& input) const;
  void lower(const SinkInput& input);
  void startRamp(float rampSeconds, bool wait);
  void applyRamp(double fraction, bool wait);
  void endRamp();
  void finishRestore(bool wait);
  void fixRemembered(const std::vector<SavedStream>& streams, bool wait);
  void recoverLeftovers();
  void saveStreams();
  void onSinkInputEvent(pa_subscription_event_type_t type, std::uint32_t index);
  void onRampTick();

  static void signal(pa_context*, void* self);
  static void subscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void*);
  static void newInput(pa_context*, const pa_sink_input_info*, int eol, void* self);
  static void rampTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  PulseDuckStore store_;
  ProcessIds processIds_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // The rest is touched only with the loop locked.
  std::optional<std::uint32_t> duckedSink_;
  std::set<std::int32_t> spared_;  // the host's processes, besides this one and its parent
  float level_ = 1.0f;
  std::map<std::uint32_t, Stream> streams_;
  bool restoring_ = false;
  pa_time_event* rampEvent_ = nullptr;
  pa_usec_t rampStart_ = 0;
  pa_usec_t rampLength_ = 0;
  std::vector<pa_operation*> pending_;
};

}  // namespace corvane::helper::pulse
