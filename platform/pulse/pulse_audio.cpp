// Ducking the other applications' streams on a PulseAudio server.
#include "platform/pulse/pulse_audio.h"

#include <pulse/ext-stream-restore.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/pulse/pulse_streams.h"

namespace corvane::helper::pulse {
namespace {

// The time between two volume steps: a ramp of 0.5 s has about 25 of them.
constexpr pa_usec_t kRampStep = 20 * PA_USEC_PER_MSEC;
// Set by the server's volume memory on the streams it remembers.
constexpr const char* kRestoreIdProperty = "module-stream-restore.id";

// The instance whose ramp must end before the process does.
std::atomic<PulseAudio*> liveInstance{nullptr};

// Runs from atexit. The pointer is null once the registered instance has been destroyed, and then
// there is nothing to finish.
void finishLiveRamp() {
  if (PulseAudio* audio = liveInstance.load()) audio->finishRamp();
}

// Gives 0 for an unknown process. The whole text must be one positive number: "123" gives 123,
// while "123x", "-5" and a missing property give 0.
std::int32_t pidFrom(const pa_proplist* properties) {
  const char* text = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
  if (!text) return 0;
  std::int32_t pid = 0;
  auto [end, error] = std::from_chars(text, text + std::strlen(text), pid);
  return error == std::errc() && *end == '\0' && pid > 0 ? pid : 0;
}

// Scales the raw value of each channel, which keeps the balance between them: 60000 and 40000 at
// level 0.5 become 30000 and 20000.
pa_cvolume scaled(const pa_cvolume& original, float level) {
  pa_cvolume volume = original;
  for (unsigned c = 0; c < original.channels; ++c)
    volume.values[c] = static_cast<pa_volume_t>(std::lround(original.values[c] * double(level)));
  return volume;
}

// Interpolates each channel in a straight line: from 60000 to 20000 at 0.25 gives 50000. Channels
// that `from` lacks take the target's value.
pa_cvolume between(const pa_cvolume& from, const pa_cvolume& to, double fraction) {
  pa_cvolume volume = to;
  for (unsigned c = 0; c < to.channels && c < from.channels; ++c) {
    // Both values are widened to double before subtracting, because volumes are unsigned and a
    // downward ramp has a negative difference.
    double value = from.values[c] + (double(to.values[c]) - double(from.values[c])) * fraction;
    volume.values[c] = static_cast<pa_volume_t>(std::lround(value));
  }
  return volume;
}

// Turns a saved list back into a server volume, the reverse of valuesOf. Values beyond
// PA_CHANNELS_MAX are dropped, as the array in pa_cvolume has that fixed size.
pa_cvolume volumeOf(const std::vector<std::uint32_t>& values) {
  pa_cvolume volume{};
  volume.channels =
      static_cast<std::uint8_t>(std::min<std::size_t>(values.size(), PA_CHANNELS_MAX));
  for (unsigned c = 0; c < volume.channels; ++c) volume.values[c] = values[c];
  return volume;
}

std::vector<std::uint32_t> valuesOf(const pa_cvolume& volume) {
  return {volume.values, volume.values + volume.channels};
}

// Whether `volume` is one a ramp between the saved stream's two volumes could have left: a
// helper killed mid-ramp left it anywhere between them; anything else the user chose.
bool leftByRamp(const pa_cvolume& volume, const SavedStream& saved) {
  // Equal channel counts are checked first because the loop indexes both saved lists by the
  // volume's channels.
  if (volume.channels != saved.original.size() || volume.channels != saved.ducked.size())
    return false;
  for (unsigned c = 0; c < volume.channels; ++c) {
    // The range includes both ends: with 60000 saved and 20000 ducked, 35000 passes and 61000 does
    // not. One channel outside its range is enough to call the volume the user's.
    auto [low, high] = std::minmax(saved.original[c], saved.ducked[c]);
    if (volume.values[c] < low || volume.values[c] > high) return false;
  }
  return true;
}

}  // namespace

// A copy of the needed fields, since libpulse's info structure is valid only during the callback
// that delivers it.
struct PulseAudio::SinkInput {
  std::uint32_t index = PA_INVALID_INDEX;
  std::uint32_t sink = PA_INVALID_INDEX;
  std::int32_t pid = 0;
  std::string restoreId;
  pa_cvolume volume{};
  pa_channel_map map{};
  bool adjustable = false;

  explicit SinkInput(const pa_sink_input_info& info)
      : index(info.index),
        sink(info.sink),
        pid(pidFrom(info.proplist)),
        volume(info.volume),
        map(info.channel_map),
        adjustable(info.has_volume && info.volume_writable) {
    // Without the property the identifier stays empty, and fixRemembered leaves such a stream out.
    if (const char* id = pa_proplist_gets(info.proplist, kRestoreIdProperty)) restoreId = id;
  }
};

// Holds the loop's lock for a scope. Callbacks run on the loop's thread with this lock already
// held, so they must not create a Locked themselves.
class PulseAudio::Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Locked() { pa_threaded_mainloop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

namespace {

// A list being read, and the loop to wake at each item.
template <class Item>
struct Listing {
  pa_threaded_mainloop* loop;
  std::vector<Item> items;
};

// Runs on the loop's thread for each item and once more with a nonzero `eol` at the end or on an
// error. Waking the waiter at every call is harmless, because await checks the operation's state
// again.
template <class Item, class Info>
void collect(pa_context*, const Info* info, int eol, void* data) {
  auto* listing = static_cast<Listing<Item>*>(data);
  if (!eol && info) listing->items.emplace_back(*info);
  pa_threaded_mainloop_signal(listing->loop, 0);
}

// Only wakes the waiter; the server's success flag is ignored. A true result from await therefore
// means that the reply came, not that the request was granted.
void succeeded(pa_context*, int, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// A monitor source carries what a sink is playing, so recording from it is not recording from a
// microphone.
struct Source {
  std::uint32_t index;
  bool monitor;
  explicit Source(const pa_source_info& info)
      : index(info.index), monitor(info.monitor_of_sink != PA_INVALID_INDEX) {}
};

// Paused (corked) streams and level meters are kept in the list but do not count as recording.
struct Recording {
  std::uint32_t source;
  std::int32_t pid;
  bool counts;
  explicit Recording(const pa_source_output_info& info)
      : source(info.source),
        pid(pidFrom(info.proplist)),
        counts(!info.corked && !isLevelMeter(info)) {}
};

struct Sink {
  std::uint32_t index;
  explicit Sink(const pa_sink_info& info) : index(info.index) {}
};

// A server without a default sink gives an empty name, which defaultOutput turns into nullopt.
struct ServerDefaults {
  std::string sink;
  explicit ServerDefaults(const pa_server_info& info)
      : sink(info.default_sink_name ? info.default_sink_name : "") {}
};

// Server information arrives in a single call without an end marker, so collect cannot serve here.
void collectServer(pa_context*, const pa_server_info* info, void* data) {
  auto* listing = static_cast<Listing<ServerDefaults>*>(data);
  if (info) listing->items.emplace_back(*info);
  pa_threaded_mainloop_signal(listing->loop, 0);
}

// The remembered volumes to put back, carried through the server's reply.
struct RememberedFix {
  pa_threaded_mainloop* loop;
  std::vector<SavedStream> streams;
  bool wait;
  std::vector<pa_operation*>* pending;
};

// Called on the loop's thread for each volume the server remembers, then once with a nonzero
// `eol`, where the carrier is freed.
void fixEntry(pa_context* context, const pa_ext_stream_restore_info* entry, int eol, void* data) {
  auto* fix = static_cast<RememberedFix*>(data);
  if (eol) {
    // The last call: the carrier is ours again.
    std::unique_ptr<RememberedFix> done(fix);
    pa_threaded_mainloop_signal(done->loop, 0);
    return;
  }
  if (!entry || !entry->name) return;
  for (const SavedStream& saved : fix->streams) {
    // Only a value this helper left there is put back.
    if (saved.restoreId != entry->name || valuesOf(entry->volume) != saved.ducked) continue;
    // Starting from a copy of the entry changes the volume alone; its name, mute state, device and
    // channel map go back unchanged.
    pa_ext_stream_restore_info corrected = *entry;
    corrected.volume = volumeOf(saved.original);
    pa_operation* op = pa_ext_stream_restore_write(context, PA_UPDATE_REPLACE, &corrected, 1, 0,
                                                   succeeded, fix->loop);
    if (op && fix->wait) {
      // This callback is on the loop's thread and cannot wait, so the write is handed to
      // fixRemembered, which waits for it after the read is over.
      fix->pending->push_back(op);
    } else if (op) {
      pa_operation_unref(op);
    }
  }
}

}  // namespace

PulseAudio::PulseAudio(PulseDuckStore store, ProcessIds processIds)
    : store_(std::move(store)), processIds_(processIds) {}

std::unique_ptr<PulseAudio> PulseAudio::connect(PulseDuckStore store, ProcessIds processIds) {
  std::unique_ptr<PulseAudio> audio(new PulseAudio(std::move(store), processIds));
  if (!audio->open()) return nullptr;
  // Leftovers come before any ducking, because the next duck overwrites the stored record they are
  // read from.
  audio->recoverLeftovers();
  static std::once_flag once;
  // The exit handler is registered once per process, however many instances are connected; it acts
  // on the latest one stored below.
  std::call_once(once, [] { std::atexit(finishLiveRamp); });
  liveInstance.store(audio.get());
  return audio;
}

PulseAudio::~PulseAudio() {
  PulseAudio* self = this;
  // Clears the pointer only if it still names this instance, so destroying an old one does not
  // unregister its successor.
  liveInstance.compare_exchange_strong(self, nullptr);
  finishRamp();
  close();
}

// A false return may leave the loop or context half made; connect then destroys the object, and
// close copes with either being null.
bool PulseAudio::open() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  pa_threaded_mainloop_set_name(loop_, "helper.pulse");
  if (pa_threaded_mainloop_start(loop_) < 0) return false;
  Locked lock(loop_);
  return connectContext();
}

// Needs the loop running and locked, since it waits for state changes that arrive on the loop's
// thread.
bool PulseAudio::connectContext() {
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "corvane-helper");
  if (!context_) return false;
  pa_context_set_state_callback(context_, signal, this);
  // With NOAUTOSPAWN a missing server makes the connection fail instead of starting one.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  for (;;) {
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return false;
    // The wait releases the lock while it sleeps and takes it back before returning; `signal`
    // wakes it at each state change, and the state is then read afresh.
    pa_threaded_mainloop_wait(loop_);
  }
  pa_context_set_subscribe_callback(context_, subscription, this);
  return await(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, succeeded, loop_));
}

bool PulseAudio::ensureConnected() {
  if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  // The timer was made for the old context, so it is freed before that context goes away. A ramp
  // in progress stops here.
  if (rampEvent_) {
    pa_threaded_mainloop_get_api(loop_)->time_free(rampEvent_);
    rampEvent_ = nullptr;
  }
  if (context_) {
    // The callbacks are removed first, so that dropping the old context does not call back into
    // this object.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (!connectContext()) return false;
  // The old server's streams and outputs are gone; a restore still fixes what it remembers.
  duckedSink_.reset();
  // Stream indexes belong to one server. Marking these gone keeps applyRamp from sending volumes
  // to whatever has the same index on the new one.
  for (auto& [index, stream] : streams_) stream.gone = true;
  return true;
}

// The thread is stopped first, and without the lock, since stopping waits for the thread to end.
// After that no callback can run, and the loop is freed last because the context uses it.
void PulseAudio::close() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

void PulseAudio::signal(pa_context*, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseAudio*>(self)->loop_, 0);
}

// Takes over the reference to `op` and releases it in every case; a null operation counts as
// failed.
bool PulseAudio::await(pa_operation* op) {
  if (!op) return false;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    // A lost connection is noticed here, woken by `signal`, so the wait does not go on for a reply
    // that cannot come.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      pa_operation_cancel(op);
      break;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

// Zero means success to the callers of duck and restore, so a missing error code becomes
// PA_ERR_UNKNOWN.
std::int32_t PulseAudio::lastError() const {
  int error = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
  return error != 0 ? error : PA_ERR_UNKNOWN;
}

std::vector<PulseAudio::SinkInput> PulseAudio::sinkInputs() {
  Listing<SinkInput> inputs{loop_, {}};
  await(pa_context_get_sink_input_info_list(context_, collect<SinkInput, pa_sink_input_info>,
                                            &inputs));
  return std::move(inputs.items);
}

std::vector<std::int32_t> PulseAudio::microphoneRecorders() {
  Locked lock(loop_);
  if (!ensureConnected()) return {};
  Listing<Source> sources{loop_, {}};
  Listing<Recording> recordings{loop_, {}};
  if (!await(
          pa_context_get_source_info_list(context_, collect<Source, pa_source_info>, &sources)) ||
      !await(pa_context_get_source_output_info_list(
          context_, collect<Recording, pa_source_output_info>, &recordings)))
    return {};
  // Sources are gathered first so that each recording can be checked by its source index alone.
  std::set<std::uint32_t> monitors;
  for (const Source& source : sources.items)
    if (source.monitor) monitors.insert(source.index);
  std::vector<std::int32_t> pids;
  for (const Recording& recording : recordings.items) {
    if (!recording.counts || recording.pid == 0 || monitors.count(recording.source)) continue;
    // A process with several recording streams is listed once, at the place of its first.
    if (std::ranges::find(pids, recording.pid) == pids.end()) pids.push_back(recording.pid);
  }
  return pids;
}

// Takes two requests: the server tells its default sink by name, and the lookup by name gives the
// index used as the device identifier.
std::optional<AudioDeviceId> PulseAudio::defaultOutput() {
  Locked lock(loop_);
  if (!ensureConnected()) return std::nullopt;
  Listing<ServerDefaults> server{loop_, {}};
  if (!await(pa_context_get_server_info(context_, collectServer, &server)) ||
      server.items.empty() || server.items.front().sink.empty())
    return std::nullopt;
  Listing<Sink> sinks{loop_, {}};
  if (!await(pa_context_get_sink_info_by_name(context_, server.items.front().sink.c_str(),
                                              collect<Sink, pa_sink_info>, &sinks)) ||
      sinks.items.empty())
    return std::nullopt;
  return sinks.items.front().index;
}

// A stream with an unknown process (0) counts as another application's. Without a ducked sink
// nothing is eligible.
bool PulseAudio::eligible(const SinkInput& input) const {
  // The host's own sounds and this process's are not the other applications'.
  bool ours = input.pid != 0 && (input.pid == processIds_.own || input.pid == processIds_.parent ||
                                 spared_.contains(input.pid));
  return duckedSink_ && input.sink == *duckedSink_ && input.adjustable && !ours;
}

// Only records the stream and its target; nothing is sent to the server yet. The present volume
// becomes the original to return to, so this must not be called for a stream that is already
// lowered.
void PulseAudio::lower(const SinkInput& input) {
  Stream stream;
  stream.map = input.map;
  stream.from = stream.current = input.volume;
  stream.to = scaled(input.volume, level_);
  stream.saved = {input.index,
                  input.pid,
                  input.restoreId,
                  {input.map.map, input.map.map + input.map.channels},
                  valuesOf(input.volume),
                  valuesOf(stream.to)};
  streams_[input.index] = stream;
}

// Can be called again while ducked or during a restore: known streams get a new target and move on
// from where they are now.
std::int32_t PulseAudio::duck(AudioDeviceId device, float level, float rampSeconds,
                              const std::set<std::int32_t>& spared) {
  Locked lock(loop_);
  if (!ensureConnected()) return lastError();
  Listing<Sink> sinks{loop_, {}};
  if (!await(
          pa_context_get_sink_info_by_index(context_, device, collect<Sink, pa_sink_info>, &sinks)))
    return lastError();
  if (sinks.items.empty()) return PA_ERR_NOENTITY;
  duckedSink_ = device;
  spared_ = spared;
  // NaN is handled apart because clamp would let it through. Other levels are held to 0..1, so
  // ducking does not raise a volume.
  level_ = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  restoring_ = false;
  for (auto& [index, stream] : streams_) {
    stream.from = stream.current;
    // Scaled from the saved original, not the present volume, so repeated ducks do not add up:
    // 60000 at 0.5 is 30000, and a second duck at 0.2 aims for 12000, not 6000.
    stream.to = scaled(volumeOf(stream.saved.original), level_);
    stream.saved.ducked = valuesOf(stream.to);
  }
  // Streams already known are skipped, or their lowered volume would be stored as the original.
  for (const SinkInput& input : sinkInputs())
    if (eligible(input) && !streams_.count(input.index)) lower(input);
  // Written before any volume changes, so that a helper killed from now on is undone.
  saveStreams();
  startRamp(rampSeconds, true);
  return 0;
}

// Restores every stream still held, whatever device is passed. With a positive ramp time it
// returns while the ramp goes on in the loop's thread.
std::int32_t PulseAudio::restore(AudioDeviceId, float rampSeconds) {
  Locked lock(loop_);
  if (!ensureConnected()) return lastError();
  if (!duckedSink_ && streams_.empty()) return 0;
  // Clearing the sink also stops new streams from being lowered.
  duckedSink_.reset();
  restoring_ = true;
  // A stream may have ended without its removal having reached us yet.
  std::vector<SinkInput> inputs = sinkInputs();
  for (auto it = streams_.begin(); it != streams_.end();) {
    Stream& stream = it->second;
    // The process is compared as well as the index, so that a different stream under the same
    // index is not mistaken for the saved one.
    auto input = std::ranges::find_if(inputs, [&](const SinkInput& i) {
      return i.index == it->first && i.pid == stream.saved.pid;
    });
    stream.gone = input == inputs.end();
    // A volume the user chose during the duck is theirs: it stays as it is.
    if (!stream.gone && !pa_cvolume_equal(&input->volume, &stream.current)) {
      it = streams_.erase(it);
      continue;
    }
    ++it;
  }
  for (auto& [index, stream] : streams_) {
    stream.from = stream.current;
    stream.to = volumeOf(stream.saved.original);
  }
  startRamp(rampSeconds, true);
  return 0;
}

// Replaces a running ramp; the caller sets `from` and `to` in the streams beforehand.
void PulseAudio::startRamp(float rampSeconds, bool wait) {
  if (rampEvent_) {
    pa_threaded_mainloop_get_api(loop_)->time_free(rampEvent_);
    rampEvent_ = nullptr;
  }
  // Written as a negation so that NaN, like zero and negative times, takes the immediate path.
  if (!(rampSeconds > 0)) {
    applyRamp(1, wait);
    endRamp();
    return;
  }
  rampStart_ = pa_rtclock_now();
  rampLength_ = static_cast<pa_usec_t>(double(rampSeconds) * PA_USEC_PER_SEC);
  rampEvent_ = pa_context_rttime_new(context_, rampStart_ + kRampStep, rampTick, this);
}

// Sends each live stream its volume at `fraction` of the way, where 0 is `from` and 1 is `to`.
// Unchanged volumes are not sent again.
void PulseAudio::applyRamp(double fraction, bool wait) {
  for (auto& [index, stream] : streams_) {
    if (stream.gone) continue;
    pa_cvolume volume = between(stream.from, stream.to, std::clamp(fraction, 0.0, 1.0));
    if (pa_cvolume_equal(&volume, &stream.current)) continue;
    stream.current = volume;
    pa_operation* op = pa_context_set_sink_input_volume(context_, index, &volume, succeeded, loop_);
    if (op && wait) {
      pending_.push_back(op);
    } else if (op) {
      pa_operation_unref(op);
    }
  }
  if (!wait) return;
  // All requests are sent before the first wait, so the streams change close together. The
  // exchange empties pending_ before any wait releases the lock.
  for (pa_operation* op : std::exchange(pending_, {})) await(op);
}

void PulseAudio::endRamp() {
  if (rampEvent_) {
    pa_threaded_mainloop_get_api(loop_)->time_free(rampEvent_);
    rampEvent_ = nullptr;
  }
  // Only the port's calls (not the loop's own thread) may wait for the server.
  bool wait = !pa_threaded_mainloop_in_thread(loop_);
  // After a duck the streams stay recorded for the later restore; only a restore has closing work
  // to do.
  if (restoring_) finishRestore(wait);
}

void PulseAudio::finishRestore(bool wait) {
  std::vector<SavedStream> gone;
  // Live streams got their volume back through the ramp. Ended ones can be corrected only in the
  // server's volume memory.
  for (const auto& [index, stream] : streams_)
    if (stream.gone) gone.push_back(stream.saved);
  fixRemembered(gone, wait);
  streams_.clear();
  restoring_ = false;
  // The stored record is emptied last, so a helper killed during the restore can still be undone
  // at its next start.
  store_.save({});
}

// Deals with ended streams, whose lowered volume the server may have remembered for the
// application's next stream.
void PulseAudio::fixRemembered(const std::vector<SavedStream>& streams, bool wait) {
  std::vector<SavedStream> remembered;
  std::ranges::copy_if(streams, std::back_inserter(remembered),
                       [](const SavedStream& s) { return !s.restoreId.empty(); });
  if (remembered.empty()) return;
  auto fix =
      std::make_unique<RememberedFix>(RememberedFix{loop_, std::move(remembered), wait, &pending_});
  // The server hands the carrier back at its last call; without the volume memory there is
  // nothing to fix.
  pa_operation* op = pa_ext_stream_restore_read(context_, fixEntry, fix.get());
  if (!op) return;
  // Once the request is accepted fixEntry owns the carrier; when it was refused, the unique_ptr
  // frees it on return.
  fix.release();
  if (wait) {
    // The read must end first, because its callbacks fill pending_ with the writes awaited next.
    await(op);
    for (pa_operation* write : std::exchange(pending_, {})) await(write);
  } else {
    pa_operation_unref(op);
  }
}

// Undoes what an earlier process left lowered. Streams still present are set back directly, and
// ended ones through the server's volume memory.
void PulseAudio::recoverLeftovers() {
  std::vector<SavedStream> saved = store_.load();
  if (saved.empty()) return;
  Locked lock(loop_);
  std::vector<SinkInput> inputs = sinkInputs();
  std::vector<SavedStream> gone;
  for (const SavedStream& stream : saved) {
    auto input = std::ranges::find_if(inputs, [&](const SinkInput& i) {
      // A stream saved without a known process is matched by its index alone.
      return i.index == stream.index && (stream.pid == 0 || i.pid == stream.pid);
    });
    if (input == inputs.end()) {
      gone.push_back(stream);
      continue;
    }
    pa_cvolume original = volumeOf(stream.original);
    // A volume outside the ramp's range was chosen by the user and is left alone.
    if (original.channels == input->volume.channels && leftByRamp(input->volume, stream))
      await(pa_context_set_sink_input_volume(context_, stream.index, &original, succeeded, loop_));
  }
  fixRemembered(gone, true);
  store_.save({});
}

// Writes the whole map each time, replacing the earlier record.
void PulseAudio::saveStreams() {
  std::vector<SavedStream> saved;
  for (const auto& [index, stream] : streams_) saved.push_back(stream.saved);
  store_.save(saved);
}

void PulseAudio::finishRamp() {
  // There is no loop to lock when its creation failed; the destructor still comes through here.
  if (!loop_) return;
  Locked lock(loop_);
  // Without a timer no ramp is running. A finished duck stays lowered, with its record kept for
  // the next start.
  if (!rampEvent_) return;
  applyRamp(1, true);
  endRamp();
}

void PulseAudio::subscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                              void* self) {
  static_cast<PulseAudio*>(self)->onSinkInputEvent(type, index);
}

// Runs on the loop's thread with the lock held, so it sends requests but does not wait for them.
void PulseAudio::onSinkInputEvent(pa_subscription_event_type_t type, std::uint32_t index) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  auto known = streams_.find(index);
  if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
    // The entry is marked, not erased: its saved volume is still needed to correct the server's
    // memory at the restore.
    if (known != streams_.end()) known->second.gone = true;
    return;
  }
  // A stream that starts (or moves to the ducked output) while ducked is lowered too.
  if (!duckedSink_ || restoring_ || known != streams_.end()) return;
  // The event carries only an index, so the details are requested and the decision is made in
  // newInput.
  if (pa_operation* op = pa_context_get_sink_input_info(context_, index, newInput, this))
    pa_operation_unref(op);
}

void PulseAudio::newInput(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
  auto* self = static_cast<PulseAudio*>(data);
  if (eol || !info) return;
  SinkInput input(*info);
  // Checked again because a restore, another duck or a second event for the same stream may have
  // come between the request and this reply.
  if (!self->eligible(input) || self->streams_.count(input.index) || self->restoring_) return;
  self->lower(input);
  // Stored before the volume is sent, as in duck, so a kill in between can be undone.
  self->saveStreams();
  Stream& stream = self->streams_[input.index];
  // A late stream goes straight to its target. With `from` equal to `to`, a ramp still running
  // computes that same volume at every step.
  stream.from = stream.to;
  stream.current = stream.to;
  if (pa_operation* op = pa_context_set_sink_input_volume(self->context_, input.index, &stream.to,
                                                          succeeded, self->loop_))
    pa_operation_unref(op);
}

void PulseAudio::rampTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  static_cast<PulseAudio*>(self)->onRampTick();
}

// The position comes from the clock, not from counting steps, so a late tick catches up: 150 ms
// into a 500 ms ramp is 0.3.
void PulseAudio::onRampTick() {
  pa_usec_t now = pa_rtclock_now();
  // A ramp shorter than a microsecond has length 0 and counts as finished, which avoids dividing
  // by zero.
  double fraction = rampLength_ ? double(now - rampStart_) / double(rampLength_) : 1.0;
  if (fraction >= 1) {
    applyRamp(1, false);
    endRamp();
    return;
  }
  applyRamp(fraction, false);
  // The timer fires once per setting, so each step sets it again for the next.
  pa_context_rttime_restart(context_, rampEvent_, now + kRampStep);
}

}  // namespace corvane::helper::pulse
