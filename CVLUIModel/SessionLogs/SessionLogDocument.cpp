/*
 * Reads a text log through a read-only memory mapping and an index of where its lines start.
 * open() maps the file and passes the mapping to the private constructor; both constructors end in
 * buildIndex(), on which lineCount(), lineRange(), line() and search() depend. Lines are kept as
 * byte offsets and decoded from UTF-8 only when asked for, so opening a log costs one scan for
 * line feeds.
 */
#include "CVLUIModel/SessionLogs/SessionLogDocument.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "CVLBase/Text/Text.h"
#include "CVLTerminal/SessionLogs/LogTimestamp.h"

namespace cvl {

std::shared_ptr<SessionLogDocument> SessionLogDocument::open(const SessionLogInfo& info, const SessionLogStore& store) {
  const auto path = store.fileURL(info.id, SessionLogStore::FileKind::text);
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; O_CLOEXEC
  // keeps the descriptor out of programs this process executes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw std::filesystem::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int code = errno ? errno : EINVAL;
    ::close(fd);
    throw std::filesystem::filesystem_error("open", path, std::error_code(code, std::generic_category()));
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapping = nullptr;
  // mmap refuses a length of 0, so an empty file keeps a null mapping and becomes a document
  // without lines.
  if (size > 0) {
    mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) {
      const int code = errno;
      ::close(fd);
      throw std::filesystem::filesystem_error("mmap", path, std::error_code(code, std::generic_category()));
    }
  }
  ::close(fd);
  // The mapping stays valid after its descriptor is closed; from here the document owns it and
  // unmaps it in the destructor.
  return std::shared_ptr<SessionLogDocument>(
      new SessionLogDocument(info, static_cast<const std::uint8_t*>(mapping), size, mapping));
}

SessionLogDocument::SessionLogDocument(SessionLogInfo info, Bytes data) : info_(std::move(info)), owned_(std::move(data)) {
  // data_ points into owned_, so owned_ must not change afterwards; the deleted copy operations
  // keep the pointer from being shared.
  data_ = owned_.data();
  size_ = owned_.size();
  buildIndex();
}

SessionLogDocument::SessionLogDocument(SessionLogInfo info, const std::uint8_t* data, std::size_t size, void* mapping)
    : info_(std::move(info)), data_(data), size_(size), mapping_(mapping) {
  buildIndex();
}

SessionLogDocument::~SessionLogDocument() {
  if (mapping_) ::munmap(mapping_, size_);
}

void SessionLogDocument::buildIndex() {
  lineStarts_.reserve(size_ / 60 + 1);
  if (size_ == 0) return;
  lineStarts_.push_back(0);
  std::size_t position = 0;
  while (true) {
    const void* found = std::memchr(data_ + position, '\n', size_ - position);
    if (!found) break;
    const auto next = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data_) + 1;
    // A line feed at the very end starts no further line: "a\nb\n" has 4 bytes and gives the
    // starts 0 and 2, since the offset after the last feed is 4, the size.
    if (next == size_) break;
    lineStarts_.push_back(static_cast<std::int64_t>(next));
    position = next;
  }
}

std::pair<std::int64_t, std::int64_t> SessionLogDocument::lineRange(std::int64_t i) const {
  const auto index = static_cast<std::size_t>(i);
  const std::int64_t start = lineStarts_[index];
  std::int64_t end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] : static_cast<std::int64_t>(size_);
  if (start < end && data_[end - 1] == '\n') --end;
  return {start, end};
}

std::string SessionLogDocument::line(std::int64_t i, bool includeTimestamps) const {
  if (i < 0 || i >= lineCount()) return {};
  const auto [start, end] = lineRange(i);
  std::string text =
      Text::decodeUTF8(ByteView(data_ + start, static_cast<std::size_t>(end - start)));
  if (includeTimestamps) return text;
  const auto prefix = LogTimestamp::prefixLength(text);
  return prefix > 0 ? Text::dropFirstCharacters(text, prefix) : text;
}

std::vector<std::int64_t> SessionLogDocument::search(const std::string& query, std::size_t limit,
                                                     std::stop_token stop) const {
  std::vector<std::int64_t> found;
  const std::string trimmed = Text::trimmingWhitespace(query);
  if (trimmed.empty() || lineStarts_.empty() || limit == 0) return found;
  const std::string folded = Text::foldedIgnoringCaseAndDiacritics(trimmed);
  for (std::int64_t i = 0; i < lineCount(); ++i) {
    if (i % 4096 == 0 && stop.stop_requested()) break;
    // The query was folded the same way before the loop. Timestamps are left out so that their
    // digits cannot match.
    if (Text::foldedIgnoringCaseAndDiacritics(line(i, false)).find(folded) != std::string::npos) {
      found.push_back(i);
      if (found.size() >= limit) break;
    }
  }
  return found;
}

}  // namespace cvl
