/*
 * Records from the default input on a worker: start() hands record() to a task, which builds a
 * Recording, has connect() bring up the context and the stream, and then iterates the mainloop
 * until either of them fails or a stop comes. Samples go from the stream's read callback straight
 * to the tap on that thread. Other threads reach the recording only through Shared, where stop()
 * sets the flag and wakes the loop under the mutex.
 */
#include "CVLUIModel/Assistant/AudioEngine.h"

#include "CVLBase/Concurrency/Task.h"
#include "CVLUIModel/Assistant/PulseAudioLibrary.h"
#include "CVLUIModel/Assistant/SpeechRecognizer.h"

namespace cvl {

namespace {

// Recording starts only once the library is there (see record), so the table is loaded here.
const PulseAudioLibrary& pa() { return *PulseAudioLibrary::load(); }

// Owns the libpulse objects of one recording and releases them on every way out of record(). The
// read callback is given its address, so it must not move while the stream exists.
struct Recording {
  std::shared_ptr<AudioEngine::Shared> shared;
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  AudioEngine::Tap tap;

  ~Recording() {
    // The stream goes before its context and the context before the loop that drives both. Either
    // may still be null when connect() returned early.
    if (stream) {
      pa().pa_stream_disconnect(stream);
      pa().pa_stream_unref(stream);
    }
    if (context) {
      pa().pa_context_disconnect(context);
      pa().pa_context_unref(context);
    }
    {
      // Clearing the pointer under the mutex before the loop is freed keeps a concurrent stop()
      // from waking a loop that no longer exists.
      const std::lock_guard lock(shared->mutex);
      shared->loop = nullptr;
    }
    pa().pa_mainloop_free(loop);
  }

  // Runs the loop until the condition holds; false when stopped or the loop failed first.
  template <class Condition>
  bool runUntil(Condition condition) {
    while (!condition()) {
      // The 1 makes the iteration block until there is something to do, so the flag is looked at
      // once per wakeup. Without the wakeup in stop(), a quiet server could hold the thread here.
      if (shared->stopping || pa().pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    }
    return !shared->stopping;
  }

  std::string reason() const { return pa().pa_strerror(pa().pa_context_errno(context)); }
};

// Filled in by the two server queries in connect(). A rate still at 0 afterwards means that no
// description of the source arrived.
struct DefaultInput {
  bool done = false;
  std::optional<std::string> name;
  bool isMonitor = false;
  pa_sample_spec format{};
};

// Errors that mean there is no audio server to record from, rather than one that refused.
bool meansNoServer(int error) {
  return error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER || error == PA_ERR_NOENTITY ||
         error == PA_ERR_CONNECTIONTERMINATED;
}

AudioEngine::Outcome connect(Recording& recording, const std::optional<std::string>& server) {
  using Case = AudioEngine::Outcome::Case;
  // Sorts the context's last error: PA_ERR_CONNECTIONREFUSED, for example, becomes noInput without
  // a reason, PA_ERR_ACCESS becomes refused, and the rest become failed with libpulse's text.
  const auto failed = [&] {
    const int error = pa().pa_context_errno(recording.context);
    if (meansNoServer(error)) return AudioEngine::Outcome{Case::noInput, {}};
    if (error == PA_ERR_ACCESS) return AudioEngine::Outcome{Case::refused, {}};
    return AudioEngine::Outcome{Case::failed, pa().pa_strerror(error)};
  };
  recording.context = pa().pa_context_new(pa().pa_mainloop_get_api(recording.loop), "CorvelSSH");
  if (!recording.context) return {Case::failed, pa().pa_strerror(PA_ERR_INTERNAL)};
  // Without PA_CONTEXT_NOAUTOSPAWN libpulse could launch a server of its own when none is running,
  // instead of reporting that there is none.
  if (pa().pa_context_connect(recording.context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                              nullptr) < 0)
    return failed();
  const auto contextSettled = [&] {
    const auto state = pa().pa_context_get_state(recording.context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  if (!recording.runUntil(contextSettled)) return {Case::failed, recording.reason()};
  if (pa().pa_context_get_state(recording.context) != PA_CONTEXT_READY) return failed();

  DefaultInput input;
  // The query only gets queued here; unref gives up our reference, and the reply fills `input`
  // while runUntil iterates the loop.
  pa().pa_operation_unref(pa().pa_context_get_server_info(
      recording.context,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto& input = *static_cast<DefaultInput*>(data);
        if (info && info->default_source_name) input.name = info->default_source_name;
        input.done = true;
      },
      &input));
  if (!recording.runUntil([&] { return input.done; })) return {Case::failed, recording.reason()};
  if (!input.name) return {Case::noInput, {}};
  // The first reply left this true, and the second wait would otherwise end before its reply had
  // come.
  input.done = false;
  pa().pa_operation_unref(pa().pa_context_get_source_info_by_name(
      recording.context, input.name->c_str(),
      [](pa_context*, const pa_source_info* info, int last, void* data) {
        auto& input = *static_cast<DefaultInput*>(data);
        // `last` is positive at the end of the list and negative on an error, and both end the
        // wait. After an error the format stays zeroed, which is reported as noInput below.
        if (last) {
          input.done = true;
        } else if (info) {
          input.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
          input.format = info->sample_spec;
        }
      },
      &input));
  if (!recording.runUntil([&] { return input.done; })) return {Case::failed, recording.reason()};
  // The monitor of an output records what plays, not a microphone.
  if (input.isMonitor || input.format.rate == 0 || input.format.channels == 0) return {Case::noInput, {}};

  // The server converts the input to the recogniser's format.
  const pa_sample_spec format{PA_SAMPLE_S16LE, SpeechRecognitionRequest::sampleRate, 1};
  recording.stream = pa().pa_stream_new(recording.context, "Dictation", &format, nullptr);
  if (!recording.stream) return {Case::failed, recording.reason()};
  pa().pa_stream_set_read_callback(
      recording.stream,
      [](pa_stream* stream, size_t, void* data) {
        auto& recording = *static_cast<Recording*>(data);
        const void* bytes = nullptr;
        size_t length = 0;
        while (pa().pa_stream_readable_size(stream) > 0 &&
               pa().pa_stream_peek(stream, &bytes, &length) == 0 && length > 0) {
          // A hole in the stream comes without data.
          if (bytes && !recording.shared->stopping)
            recording.tap({static_cast<const std::int16_t*>(bytes), length / sizeof(std::int16_t)});
          // Peek returns the same fragment until it is dropped, so holes and fragments skipped
          // while stopping are dropped too.
          pa().pa_stream_drop(stream);
        }
      },
      &recording);
  // Buffers of 1024 frames, so partial results follow the speaker closely.
  pa_buffer_attr attributes{};
  // All bits set leaves the maximum length to the server.
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  // The size is in bytes: 1024 samples of 2 bytes are 2048 bytes, or 64 ms of sound at 16 kHz.
  attributes.fragsize = 1024 * sizeof(std::int16_t);
  if (pa().pa_stream_connect_record(recording.stream, input.name->c_str(), &attributes,
                                    PA_STREAM_ADJUST_LATENCY) < 0)
    return failed();
  const auto streamSettled = [&] {
    const auto state = pa().pa_stream_get_state(recording.stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  };
  if (!recording.runUntil(streamSettled) || pa().pa_stream_get_state(recording.stream) != PA_STREAM_READY)
    return failed();
  return {Case::running, {}};
}

void record(const std::shared_ptr<AudioEngine::Shared>& shared, const std::optional<std::string>& server,
            AudioEngine::Tap tap, const std::function<void(AudioEngine::Outcome)>& started,
            const std::function<void()>& ended) {
  if (!PulseAudioLibrary::load()) {
    if (!shared->stopping) started({AudioEngine::Outcome::Case::missingLibrary, PulseAudioLibrary::soname});
    return;
  }
  Recording recording{shared, pa().pa_mainloop_new(), nullptr, nullptr, std::move(tap)};
  {
    const std::lock_guard lock(shared->mutex);
    shared->loop = recording.loop;
  }
  const auto outcome = connect(recording, server);
  // A stop makes connect() return an outcome that describes no real failure, so it is discarded
  // rather than reported.
  if (shared->stopping) return;
  started(outcome);
  if (outcome.kind != AudioEngine::Outcome::Case::running) return;
  recording.runUntil([&] {
    return !PA_STREAM_IS_GOOD(pa().pa_stream_get_state(recording.stream)) ||
           !PA_CONTEXT_IS_GOOD(pa().pa_context_get_state(recording.context));
  });
  ended();
}

}  // namespace

// The task and the returned handle share ownership of Shared, so either may go first. Dropping the
// handle does not end the recording; only stop() does.
std::shared_ptr<AudioEngine> AudioEngine::start(std::optional<std::string> server, Tap tap,
                                                std::function<void(Outcome)> started,
                                                std::function<void()> ended) {
  auto shared = std::make_shared<Shared>();
  Task::run([shared, server = std::move(server), tap = std::move(tap), started = std::move(started),
             ended = std::move(ended)]() mutable { record(shared, server, std::move(tap), started, ended); });
  return std::shared_ptr<AudioEngine>(new AudioEngine(std::move(shared)));
}

void AudioEngine::stop() {
  // The flag is set before the loop is looked up: if the worker has not published its loop yet,
  // there is nothing to wake, and runUntil sees the flag before it first blocks.
  shared_->stopping = true;
  const std::lock_guard lock(shared_->mutex);
  if (shared_->loop) pa().pa_mainloop_wakeup(shared_->loop);
}

}  // namespace cvl
