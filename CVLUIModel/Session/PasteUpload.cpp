/*
 * Turns dropped items into local files, sends them over a client opened for the run, and hands the
 * joined remote paths to the insert callback. The phase steers it: begin moves it to uploading and
 * starts a worker on copied data, the worker posts changes back to the main thread, and finishRun
 * or cancel settles the outcome. Results and progress that arrive in another phase are dropped.
 * The center holds these uploads by session id and gives each one a way to open SFTP and to reach
 * its terminal.
 */
#include "CVLUIModel/Session/PasteUpload.h"

#include <QPointer>
#include <algorithm>
#include <filesystem>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/Session/RemoteUploadName.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {

PasteUpload::PasteUpload(const std::vector<TerminalDroppedItem>& items, std::string directory, OpenSFTP openSFTP,
                         Insert insert, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), openSFTP_(std::move(openSFTP)), insert_(std::move(insert)) {
  for (const auto& item : items) {
    if (item.kind == TerminalDroppedItem::Case::file) {
      std::error_code error;
      // A file whose size can't be read is still listed, with size 0.
      const auto size = std::filesystem::file_size(item.path, error);
      files_.push_back({UUID(), item.path, std::filesystem::path(item.path).filename().string(),
                        error ? 0 : static_cast<std::uint64_t>(size), std::nullopt, 0, item.isTemporary});
      continue;
    }
    try {
      const auto folder = TerminalDroppedItem::makePasteDirectory();
      // The folder is recorded before the write, so it is cleaned up even if the write throws.
      temporaryFolders_.push_back(folder);
      const auto path = TerminalDroppedItem::writePasteFile(
          folder, RemoteUploadName::sanitized(item.suggestedName, RemoteUploadName::maxNameLength), item.bytes);
      // The sanitized name is used only on disk; the entry keeps the suggested one, from which the
      // remote name is built.
      files_.push_back({UUID(), path, item.suggestedName, item.bytes.size(), std::nullopt, 0, true});
    } catch (...) {
      // Set directly, without a signal: nothing can be connected during construction.
      phase_ = Phase::failed(ErrorText::message(std::current_exception()));
    }
  }
}

PasteUpload::~PasteUpload() {
  if (task_) task_->cancel();
}

void PasteUpload::setPhase(Phase phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  emit phaseChanged();
}

void PasteUpload::updateFile(const UUID& id, const std::function<void(File&)>& change) {
  const auto it = std::find_if(files_.begin(), files_.end(), [&](const File& file) { return file.id == id; });
  if (it == files_.end()) return;
  // The copy lets a change that alters nothing pass without a signal; an unknown id is ignored.
  const File before = *it;
  change(*it);
  if (!(before == *it)) emit filesChanged();
}

std::string PasteUpload::randomTag() { return Text::lowercased(UUID().uuidString()).substr(0, 8); }

// A "no such file" error is the success case here, and other errors go to the caller. With a limit
// of 5, attempts 0 to 4 are tried, and if the fifth name is taken too, fileExists is thrown for
// the directory.
std::string PasteUpload::uniqueRemotePath(SFTPClient& client, const std::string& directory, const std::string& name,
                                          const MakeTag& makeTag) {
  for (int attempt = 0;; ++attempt) {
    const auto candidate = RemoteUploadName::path(directory, name, makeTag());
    try {
      client.linkAttributes(candidate);
    } catch (const SFTPError& error) {
      if (error.errorCase() == SFTPError::Case::noSuchFile) return candidate;
      throw;
    }
    if (attempt == candidateLimit - 1) throw SFTPError::fileExists(directory);
  }
}

void PasteUpload::begin() {
  if (task_) return;
  if (phase_.kind != Phase::Case::confirming && phase_.kind != Phase::Case::failed) return;
  if (files_.empty()) return;
  // Must come before the task starts, because worker updates are applied only in the uploading
  // phase.
  setPhase({Phase::Case::uploading, {}});
  // A run after a failure sends every file again from zero.
  for (auto& file : files_) file.transferred = 0;
  emit filesChanged();

  // The worker's own copy of what it needs, so it never reads files_, which belongs to the main
  // thread.
  struct Job {
    UUID id;
    std::string localPath;
    std::string name;
    std::uint64_t size;
  };
  std::vector<Job> jobs;
  for (const auto& file : files_) jobs.push_back({file.id, file.localPath, file.name, file.size});
  const QPointer<PasteUpload> weak(this);
  // Updates from the worker reach the upload on the main thread, only while it uploads.
  auto onMain = [weak](UUID id, std::function<void(File&)> change) {
    MainExecutor::shared()->post([weak, id, change = std::move(change)] {
      if (weak && weak->phase_.kind == Phase::Case::uploading) weak->updateFile(id, change);
    });
  };
  task_ = Task::run(
      [open = openSFTP_, makeTag = makeTag_, directory = directory_, jobs = std::move(jobs), onMain](std::stop_token stop) {
        // Opened outside the try block: if this throws, there is no client to close.
        const auto client = open();
        std::vector<std::string> paths;
        try {
          for (const auto& job : jobs) {
            checkCancellation(stop);
            const auto path = uniqueRemotePath(*client, directory, job.name, makeTag);
            onMain(job.id, [path](File& file) { file.remotePath = path; });
            client->uploadNew(
                job.localPath, path, remotePermissions,
                [onMain, id = job.id, size = job.size](const SFTPTransferProgress& progress) {
                  const auto sent = progress.bytesTransferred;
                  // Capped at the size read at construction: if a file of 100 bytes has grown to
                  // 120, progress stops at 100.
                  onMain(id, [sent, size](File& file) { file.transferred = std::min<std::uint64_t>(size, sent); });
                },
                stop);
            onMain(job.id, [](File& file) { file.transferred = file.size; });
            paths.push_back(path);
          }
        } catch (...) {
          client->close();
          throw;
        }
        client->close();
        return paths;
      },
      [weak](TaskResult<std::vector<std::string>> result) {
        if (weak) weak->finishRun(std::move(result));
      });
}

void PasteUpload::finishRun(TaskResult<std::vector<std::string>> result) {
  // Reset first, so that a handler of the signals below sees the run as over and may call begin
  // again.
  task_.reset();
  // After cancel the phase has already changed, so even a completed result inserts nothing.
  if (phase_.kind != Phase::Case::uploading) return;
  if (!result.hasValue()) {
    try {
      std::rethrow_exception(result.error());
    } catch (const CancellationError&) {
      setPhase({Phase::Case::cancelled, {}});
      removeTemporaryFiles();
    } catch (...) {
      // The temporary files stay, since begin accepts a failed upload and needs them again.
      setPhase(Phase::failed(ErrorText::message(std::current_exception())));
    }
    return;
  }
  std::string text;
  for (const auto& path : result.value())
    text.append(text.empty() ? "" : " ").append(RemoteUploadName::quotedIfNeeded(path));
  insertedText_ = text;
  emit insertedTextChanged();
  if (insert_) insert_(text);
  setPhase({Phase::Case::finished, {}});
  removeTemporaryFiles();
}

// Changes the phase at once instead of waiting for the worker to stop; finishRun later only clears
// the task. A finished upload keeps its phase.
void PasteUpload::cancel() {
  if (task_) task_->cancel();
  if (phase_.kind != Phase::Case::finished && phase_.kind != Phase::Case::cancelled) {
    setPhase({Phase::Case::cancelled, {}});
  }
  removeTemporaryFiles();
}

void PasteUpload::removeTemporaryFiles() {
  std::error_code ignored;
  for (const auto& file : files_) {
    if (file.isTemporary) std::filesystem::remove(file.localPath, ignored);
  }
  // Files go first because remove deletes a folder only when it is empty. Errors are ignored, so
  // repeated calls do no harm.
  for (const auto& folder : temporaryFolders_) std::filesystem::remove(folder, ignored);
  temporaryFolders_.clear();
}

std::uint64_t PasteUpload::totalBytes() const {
  std::uint64_t total = 0;
  for (const auto& file : files_) total += file.size;
  return total;
}

std::uint64_t PasteUpload::transferredBytes() const {
  std::uint64_t total = 0;
  for (const auto& file : files_) total += file.transferred;
  return total;
}

// 50 of 200 bytes give 0.25. With no bytes at all, the value stays 0 until the upload finishes,
// then becomes 1, which avoids a division by zero.
double PasteUpload::fraction() const {
  const auto total = totalBytes();
  if (total != 0) return static_cast<double>(transferredBytes()) / static_cast<double>(total);
  return phase_.kind == Phase::Case::finished ? 1 : 0;
}

// --- PasteUploadCenter ---

PasteUploadCenter::PasteUploadCenter(QObject* parent) : QObject(parent) {}

void PasteUploadCenter::start(const std::vector<TerminalDroppedItem>& items, TerminalSession& session) {
  const auto ssh = session.sshSession();
  if (!ssh || items.empty()) return;
  const auto existing = uploads_.find(session.id());
  if (existing != uploads_.end()) {
    if (existing->second->phase().kind == PasteUpload::Phase::Case::uploading) return;
    existing->second->cancel();
  }
  const QPointer<TerminalSession> weak(&session);
  // The new upload waits for its begin call. Its opener shares ownership of the SSH session, while
  // the terminal is held weakly, so text for a terminal that is gone is dropped.
  uploads_[session.id()] = std::make_shared<PasteUpload>(
      items, uploadDirectory, [ssh] { return ssh->openSFTP(); },
      [weak](const std::string& text) {
        if (weak) weak->insertText(text);
      });
  emit uploadsChanged();
}

std::shared_ptr<PasteUpload> PasteUploadCenter::upload(const UUID& sessionID) const {
  const auto it = uploads_.find(sessionID);
  return it == uploads_.end() ? nullptr : it->second;
}

void PasteUploadCenter::dismiss(const UUID& sessionID) {
  const auto it = uploads_.find(sessionID);
  if (it == uploads_.end()) return;
  // Keeps the upload alive past the erase. Since it leaves the map before cancel, handlers of its
  // phase signal no longer find it here.
  const auto upload = it->second;
  uploads_.erase(it);
  if (upload->phase().kind != PasteUpload::Phase::Case::finished) upload->cancel();
  emit uploadsChanged();
}

}  // namespace cvl
