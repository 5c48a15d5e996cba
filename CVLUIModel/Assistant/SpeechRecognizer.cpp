/*
 * Finds an installed PocketSphinx model for a locale and streams queued audio through it to a
 * result handler. A locale identifier becomes a folder tag, and that folder is scanned for the
 * three parts of a model. Each recognition task then owns a copy of the model and a share of the
 * request, and runs one decoder over one utterance. The request is the queue between threads:
 * producers fill it under its mutex and notify, and the task takes out one buffer at a time. The
 * stop token is checked before results are delivered.
 */
#include "CVLUIModel/Assistant/SpeechRecognizer.h"

#include <algorithm>
#include <cctype>

#include "CVLUIModel/Assistant/PocketSphinxLibrary.h"

namespace cvl {

namespace fs = std::filesystem;

namespace {

// Entries of a folder in name order, so the same files are chosen on every run.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  // A missing or unreadable folder gives an empty list instead of an exception, and an error
  // midway ends the scan with the entries gathered so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "en_US.UTF-8", "en-US", "en_US@euro" → "en-us"; the C and POSIX locales are US English.
std::string modelTag(const std::string& identifier) {
  // The cut comes before the comparison with "c", so "C.UTF-8" becomes "C", then "c", and ends as
  // "en-us". Without a '.' or '@' the search gives npos and substr keeps the whole text.
  std::string tag = identifier.substr(0, identifier.find_first_of(".@"));
  std::replace(tag.begin(), tag.end(), '_', '-');
  std::transform(tag.begin(), tag.end(), tag.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (tag == "c" || tag == "posix") tag.assign("en-us");
  return tag;
}

std::optional<SpeechModel> modelIn(const fs::path& folder, const std::string& tag) {
  SpeechModel model{tag, {}, {}, {}};
  std::error_code error;
  // Filling the slot before the scan makes "<tag>.lm.bin" win over language models that sort
  // earlier, because the loop only fills empty slots.
  const auto preferred = folder / (tag + ".lm.bin");
  if (fs::is_regular_file(preferred, error)) model.languageModel = preferred;
  for (const auto& entry : sortedEntries(folder)) {
    const auto name = entry.filename().string();
    // An acoustic model is a folder, known by the "mdef" file inside it; the other two parts are
    // plain files known by their suffix. File names containing "phone" are passed over as language
    // models.
    if (model.acousticModel.empty() && fs::is_regular_file(entry / "mdef", error)) {
      model.acousticModel = entry;
    } else if (model.languageModel.empty() && name.find("phone") == std::string::npos &&
               (endsWith(name, ".lm.bin") || endsWith(name, ".lm") || endsWith(name, ".lm.dmp")) &&
               fs::is_regular_file(entry, error)) {
      model.languageModel = entry;
    } else if (model.dictionary.empty() && (endsWith(name, ".dict") || endsWith(name, ".dic")) &&
               fs::is_regular_file(entry, error)) {
      model.dictionary = entry;
    }
  }
  if (model.acousticModel.empty() || model.languageModel.empty() || model.dictionary.empty())
    return std::nullopt;
  return model;
}

// PocketSphinx keeps its log target in a global; decoders are made and freed one at a time.
std::mutex& decoderLifetime() {
  static std::mutex mutex;
  return mutex;
}

// Owns the configuration and the decoder built from it. Construction does not throw when
// PocketSphinx fails but leaves `decoder` null, so callers test it before using the decoder or
// asking for a hypothesis.
struct Decoder {
  const PocketSphinxLibrary& sphinx;
  cmd_ln_t* config = nullptr;
  ps_decoder_t* decoder = nullptr;

  Decoder(const PocketSphinxLibrary& library, const SpeechModel& model) : sphinx(library) {
    const std::lock_guard lock(decoderLifetime());
    config = sphinx.cmd_ln_init(nullptr, sphinx.ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm",
                                model.languageModel.c_str(), "-dict", model.dictionary.c_str(), "-logfn",
                                "/dev/null", nullptr);
    if (config) decoder = sphinx.ps_init(config);
  }
  ~Decoder() {
    const std::lock_guard lock(decoderLifetime());
    // Released in the reverse order of creation, each only if it was made, since ps_init may fail
    // after the configuration exists.
    if (decoder) sphinx.ps_free(decoder);
    if (config) sphinx.cmd_ln_free_r(config);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  std::string hypothesis() const {
    // PocketSphinx returns null while it has no hypothesis, and a std::string must not be built
    // from null.
    const char* text = sphinx.ps_get_hyp(decoder, nullptr);
    return text ? text : "";
  }
};

void recognize(const SpeechModel& model, SpeechRecognitionRequest& request,
               const SpeechRecognizer::ResultHandler& handler, const std::stop_token& stop) {
  const PocketSphinxLibrary* sphinx = PocketSphinxLibrary::load();
  if (!sphinx) {
    if (!stop.stop_requested()) handler(std::nullopt, true);
    return;
  }
  Decoder decoder(*sphinx, model);
  if (!decoder.decoder || sphinx->ps_start_utt(decoder.decoder) < 0) {
    if (!stop.stop_requested()) handler(std::nullopt, true);
    return;
  }
  // The utterance is ended before the hypothesis is read, so the final text covers all the audio
  // processed. The stop check follows because a stop may arrive while the utterance is being
  // ended.
  const auto finish = [&] {
    sphinx->ps_end_utt(decoder.decoder);
    if (!stop.stop_requested()) handler(SpeechRecognizer::Result{decoder.hypothesis(), true}, false);
  };
  std::vector<std::int16_t> samples;
  std::string last;
  bool heardSpeech = false;
  for (;;) {
    // False means either that the audio ended or that a stop was requested; only the first
    // deserves a final result.
    if (!request.next(samples, stop)) {
      if (!stop.stop_requested()) finish();
      return;
    }
    // The two FALSE arguments ask for the search to run now and say that this buffer is not the
    // whole utterance.
    sphinx->ps_process_raw(decoder.decoder, samples.data(), samples.size(), FALSE, FALSE);
    if (stop.stop_requested()) return;
    auto text = decoder.hypothesis();
    if (!text.empty() && text != last) {
      last = text;
      handler(SpeechRecognizer::Result{std::move(text), false}, false);
    }
    // The first pause after speech ends the utterance, and with it the recognition.
    if (sphinx->ps_get_in_speech(decoder.decoder)) {
      // Silence before the first speech leaves this false, so a slow start does not end the
      // recognition.
      heardSpeech = true;
    } else if (heardSpeech) {
      finish();
      return;
    }
  }
}

}  // namespace

std::optional<SpeechModel> SpeechModel::forLocale(const std::string& identifier, const fs::path& root) {
  const auto tag = modelTag(identifier);
  // The tag is joined to the root as a folder name. An empty one would name the root itself, and
  // the others could lead away from its direct children.
  if (tag.empty() || tag.find('/') != std::string::npos || tag == "." || tag == "..") return std::nullopt;
  std::error_code error;
  // An exact folder settles the answer: if it is incomplete the result is none, and no other
  // region is tried.
  if (fs::is_directory(root / tag, error)) return modelIn(root / tag, tag);
  if (tag.find('-') != std::string::npos) return std::nullopt;
  for (const auto& entry : sortedEntries(root)) {
    const auto name = entry.filename().string();
    // Only a bare language gets here. "en" looks for names starting with "en-", so "en-gb" is
    // tried before "en-us", and an incomplete "en-gb" is skipped in favour of the next.
    if (name.rfind(tag + "-", 0) != 0 || !fs::is_directory(entry, error)) continue;
    if (auto model = modelIn(entry, name)) return model;
  }
  return std::nullopt;
}

void SpeechRecognitionRequest::appendAudio(std::span<const std::int16_t> samples) {
  // Empty buffers are never queued, so a true result from `next` always brings samples.
  if (samples.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    if (ended_) return;
    buffers_.emplace_back(samples.begin(), samples.end());
  }
  changed_.notify_all();
}

void SpeechRecognitionRequest::endAudio() {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool SpeechRecognitionRequest::next(std::vector<std::int16_t>& into, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, stop, [this] { return !buffers_.empty() || ended_; });
  // After endAudio the queued buffers are still handed out, and false follows only once the queue
  // is empty. A stop request takes precedence over queued audio.
  if (stop.stop_requested() || buffers_.empty()) return false;
  into = std::move(buffers_.front());
  buffers_.pop_front();
  return true;
}

std::optional<std::string> SpeechRecognizer::missingLibrary() {
  if (PocketSphinxLibrary::load()) return std::nullopt;
  return std::string(PocketSphinxLibrary::soname);
}

bool SpeechRecognizer::isAvailable() const {
  std::error_code error;
  return fs::is_regular_file(model_.acousticModel / "mdef", error) &&
         fs::is_regular_file(model_.languageModel, error) && fs::is_regular_file(model_.dictionary, error);
}

std::shared_ptr<SpeechRecognitionTask> SpeechRecognizer::recognitionTask(
    std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler) const {
  // The closure holds its own model and a share of the request, so the recogniser may be destroyed
  // while the task runs.
  auto task = Task::run([model = model_, request = std::move(request), handler = std::move(handler)](
                            std::stop_token stop) { recognize(model, *request, handler, stop); });
  return std::make_shared<SpeechRecognitionTask>(std::move(task));
}

}  // namespace cvl
