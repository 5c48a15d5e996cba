#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Date/Date.h"
#include "CVLSync/Providers/SyncProviderError.h"

namespace cvl {

// The largest blob any store accepts (32 MiB, inclusive).
inline constexpr std::int64_t maxBlobSize = 33'554'432;

// One stored blob as the store describes it.
struct RemoteBlobInfo {
  std::string name;
  std::string etag;
  std::int64_t size = 0;
  Date modifiedAt;

  bool operator==(const RemoteBlobInfo&) const = default;
};

// The content of one blob and the version token of exactly these bytes.
struct RemoteBlob {
  Bytes data;
  std::string etag;

  bool operator==(const RemoteBlob&) const = default;
};

// When a write may store its data.
class WriteCondition {
 public:
  enum class Case { matching, overwrite, createOnly };

  // Only if a blob of the name exists with exactly this etag.
  static WriteCondition matching(std::string etag) { return WriteCondition(Case::matching, std::move(etag)); }
  // Whether or not a blob of the name exists.
  static WriteCondition overwrite() { return WriteCondition(Case::overwrite, {}); }
  // Only if no blob of the name exists.
  static WriteCondition createOnly() { return WriteCondition(Case::createOnly, {}); }

  Case conditionCase() const { return case_; }
  // The etag of matching; empty otherwise.
  const std::string& etag() const { return etag_; }

  bool operator==(const WriteCondition&) const = default;

 private:
  WriteCondition(Case c, std::string etag) : case_(c), etag_(std::move(etag)) {}
  Case case_;
  std::string etag_;
};

// The rule every blob name follows.
namespace RemoteName {
// 1 to 128 characters from a-z, A-Z, 0-9, ".", "_" and "-", not beginning with ".".
// Throws SyncProviderError::invalidName carrying the name as given.
void validate(std::string_view name);
// The same rule as a test.
bool isValid(std::string_view name);
}  // namespace RemoteName

// The one interface of every blob store. Operations block and may throw SyncProviderError;
// an instance is shared and accepts overlapping calls from several threads.
class SyncProvider {
 public:
  virtual ~SyncProvider() = default;

  // Every blob the store holds, in the store's own order.
  virtual std::vector<RemoteBlobInfo> list() = 0;
  // The blob's data and etag; nothing when no blob has the name.
  virtual std::optional<RemoteBlob> read(const std::string& name) = 0;
  // Stores the data if the condition holds and returns the etag of the stored content.
  virtual std::string write(const std::string& name, ByteView data, const WriteCondition& condition) = 0;
  // Removes the blob; a missing name is not an error.
  virtual void remove(const std::string& name) = 0;
};

}  // namespace cvl
