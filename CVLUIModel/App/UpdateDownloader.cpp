/*
 * Streams a release into a temporary file in the target folder, hashing each chunk as it is
 * written, and renames it once size, SHA-256 and Ed25519 signature all match. The temporary file
 * belongs to a PartialFile on the stack, so an exception or a cancellation closes and deletes it
 * on the way out. Making it in the target folder lets the last step be a plain rename.
 */
#include "CVLUIModel/App/UpdateDownloader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "CVLBase/Concurrency/Task.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"

namespace cvl {

namespace {

std::string systemReason() { return std::strerror(errno); }

// A descriptor that closes itself, and a partial file that removes itself unless kept.
class PartialFile {
 public:
  explicit PartialFile(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    auto pattern = (folder / ".corvelssh-download-XXXXXX").string();
    // mkostemp writes the name it chose into pattern, so path_ is set only afterwards. A folder
    // that could not be created, ignored above, shows up here as a failed open.
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw UpdateError::writeFailed(systemReason());
    path_ = pattern;
  }
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) throw UpdateError::writeFailed(systemReason());
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Ed25519 signs the whole file, so it is read back mapped rather than copied.
  bool verify(const Ed25519PublicKey& key, ByteView signature, std::uint64_t size) const {
    // mmap refuses a length of zero, so an empty file is verified as an empty view. Otherwise size
    // must not exceed what was written, since reading mapped pages past the file's end raises
    // SIGBUS; download() compares the two first.
    if (size == 0) return key.verify(signature, {});
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapped == MAP_FAILED) throw UpdateError::writeFailed(systemReason());
    const bool valid = key.verify(signature, ByteView(static_cast<const std::uint8_t*>(mapped), size));
    ::munmap(mapped, size);
    return valid;
  }

  // Moves the file under its name without replacing anything already there.
  std::filesystem::path keep(const std::filesystem::path& folder, const std::string& name) {
    if (::fsync(fd_) != 0 || ::fchmod(fd_, 0644) != 0) throw UpdateError::writeFailed(systemReason());
    for (int attempt = 1; attempt < 1000; ++attempt) {
      const auto target = folder / UpdateDownloader::numberedName(name, attempt);
      // RENAME_NOREPLACE makes the test and the move one step, so a file that appears meanwhile is
      // not overwritten. EEXIST leads to the next number, up to 999.
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        // With no path left, the destructor only closes the descriptor and the kept file stays.
        path_.clear();
        return target;
      }
      if (errno != EEXIST) throw UpdateError::writeFailed(systemReason());
    }
    throw UpdateError::writeFailed(std::strerror(EEXIST));
  }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

constexpr std::size_t longestFileName = 255;

// Where the extension begins: at the last dot, or before ".tar" when a compressed archive's
// suffix follows it. A leading dot starts no extension.
std::size_t extensionStart(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  constexpr std::string_view tar = ".tar";
  // In "a.tar.gz" the last dot is at 5 and ".tar" starts at 1, so 1 is returned. In ".tar.gz" the
  // last dot is at 4, which is not past ".tar"'s length, so only ".gz" counts.
  if (dot > tar.size() && name.substr(dot - tar.size(), tar.size()) == tar) return dot - tar.size();
  return dot;
}

}  // namespace

std::string UpdateDownloader::numberedName(std::string_view name, int attempt) {
  if (attempt <= 1) return std::string(name);
  const auto split = extensionStart(name);
  auto stem = name.substr(0, split);
  auto extension = name.substr(split);
  const std::string number = " (" + std::to_string(attempt) + ")";
  // An extension that leaves no room is no extension worth keeping whole.
  if (extension.size() + number.size() >= longestFileName) {
    stem = name;
    extension = {};
  }
  // For " (2)" and ".deb", 4 bytes each, the stem may have 247 bytes.
  const auto room = longestFileName - number.size() - extension.size();
  if (stem.size() > room) {
    // stem[cut] is the first byte dropped; while it is a UTF-8 continuation byte, the cut moves
    // back so that the whole character goes.
    auto cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem = stem.substr(0, cut);
  }
  return std::string(stem) + number + std::string(extension);
}

std::filesystem::path UpdateDownloader::download(const UpdateDownload& download,
                                                 const std::filesystem::path& folder,
                                                 const Ed25519PublicKey& key,
                                                 const CurlTransfer::Options& transport,
                                                 const Progress& progress, std::stop_token stop,
                                                 const Stream& stream) {
  PartialFile file(folder);
  DigestContext hash(DigestAlgorithm::sha256);
  std::uint64_t received = 0;
  bool tooLarge = false;
  std::optional<UpdateError> failure;
  int status = 0;

  CurlTransfer::Request request;
  request.url = download.url;
  request.options = transport;
  request.options.allowPlainHTTP = false;
  const auto result = stream(
      request,
      [&](int chunkStatus, std::string_view chunk) {
        status = chunkStatus;
        if (status != 200) return false;
        // received never exceeds the size, so the subtraction cannot wrap. With a size of 10 and 8
        // received, a chunk of 3 is more than the 2 left and is refused before it is written.
        if (chunk.size() > download.size - received) {
          tooLarge = true;
          return false;
        }
        // A write error is stored and thrown after the stream has returned, so it does not unwind
        // through the transfer.
        try {
          file.write(chunk);
        } catch (const UpdateError& error) {
          failure = error;
          return false;
        }
        hash.update(ByteView(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
        received += chunk.size();
        if (progress) progress(received, download.size);
        return true;
      },
      stop);
  checkCancellation(stop);
  // Causes noted by the callback come before the transfer's own code, which would only tell that
  // the transfer ended early.
  if (failure) throw *failure;
  if (tooLarge) throw UpdateError::sizeMismatch();
  if (result.code != 0) throw UpdateError::unreachable(result.code);
  if (status != 200 && status != 0) throw UpdateError::serverError(status);
  if (received != download.size) throw UpdateError::sizeMismatch();
  if (hash.finish() != download.sha256) throw UpdateError::checksumMismatch();
  if (!file.verify(key, download.signature, download.size)) throw UpdateError::badDownloadSignature();
  return file.keep(folder, download.name);
}

}  // namespace cvl
