#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/SessionLogs/SessionLogInfo.h"
#include "CVLTerminal/SessionLogs/SessionLogStore.h"

namespace cvl {

// One text log opened for reading: the file mapped read-only as it was when opened, and the
// offset of every line. Never changed after construction, so any thread may read it.
class SessionLogDocument {
 public:
  // Maps the part's text file; throws the file system's error.
  static std::shared_ptr<SessionLogDocument> open(const SessionLogInfo& info, const SessionLogStore& store);
  // Over bytes held in memory.
  SessionLogDocument(SessionLogInfo info, Bytes data);
  ~SessionLogDocument();
  SessionLogDocument(const SessionLogDocument&) = delete;
  SessionLogDocument& operator=(const SessionLogDocument&) = delete;

  const SessionLogInfo& info() const { return info_; }
  std::int64_t lineCount() const { return static_cast<std::int64_t>(lineStarts_.size()); }
  const std::vector<std::int64_t>& lineStarts() const { return lineStarts_; }
  // Start and end (exclusive) of line i, without its line feed; 0 <= i < lineCount().
  std::pair<std::int64_t, std::int64_t> lineRange(std::int64_t i) const;
  // Empty for an index outside the document. Without timestamps the line loses the 26
  // characters of a timestamp prefix.
  std::string line(std::int64_t i, bool includeTimestamps) const;
  // Ascending indices of lines whose text (prefix dropped) contains the query, ignoring case
  // and diacritics; at most `limit`. Checks for a stop every 4096 lines.
  std::vector<std::int64_t> search(const std::string& query, std::size_t limit, std::stop_token stop = {}) const;

 private:
  SessionLogDocument(SessionLogInfo info, const std::uint8_t* data, std::size_t size, void* mapping);
  void buildIndex();

  SessionLogInfo info_;
  Bytes owned_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
  std::vector<std::int64_t> lineStarts_;
};

}  // namespace cvl
