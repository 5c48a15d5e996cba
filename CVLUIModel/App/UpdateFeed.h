#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"

namespace cvl {

class Ed25519PublicKey;

// Why an update could not be checked for or fetched; `what()` is the user's sentence.
class UpdateError : public Error {
 public:
  enum class Case {
    network,
    feedTooLarge,
    malformedFeed,
    badFeedSignature,
    insecureAddress,
    noDownload,
    sizeMismatch,
    checksumMismatch,
    badDownloadSignature,
    writeFailed,
  };

  // The server could not be asked: the sentence says why in the user's terms, from the
  // transfer's CURLcode.
  static UpdateError unreachable(int curlCode);
  // The server answered with an HTTP status other than 200.
  static UpdateError serverError(int httpStatus);
  static UpdateError feedTooLarge();
  static UpdateError malformedFeed();
  static UpdateError badFeedSignature();
  static UpdateError insecureAddress();
  static UpdateError noDownload();
  static UpdateError sizeMismatch();
  static UpdateError checksumMismatch();
  static UpdateError badDownloadSignature();
  static UpdateError writeFailed(const std::string& reason);

  Case kind() const { return case_; }

 private:
  UpdateError(Case kind, std::string sentence) : Error(std::move(sentence)), case_(kind) {}
  Case case_;
};

// One file a release offers, signed on its own with the feed's key.
struct UpdateDownload {
  std::string url;
  std::string name;
  std::uint64_t size = 0;
  Bytes sha256;
  Bytes signature;
  // A Debian architecture name ("amd64"); empty for any.
  std::string architecture;

  bool operator==(const UpdateDownload&) const = default;
};

// The signed document at the feed address:
//   {"signed": "<Base64 of the feed's JSON bytes>", "signature": "<Base64 Ed25519 signature of them>"}
// and inside it
//   {"version": "1.2.0", "notes": "…", "notesFormat": "text" | "html",
//    "downloads": [{"url": "https://…", "name": "…", "size": N, "sha256": "<hex>",
//                   "signature": "<Base64>", "architecture": "amd64"}]}
struct UpdateFeed {
  std::string version;
  // Plain text; HTML notes are reduced to their text.
  std::string notes;
  std::vector<UpdateDownload> downloads;

  // Verifies the envelope's signature before reading anything inside it. Throws UpdateError
  // (malformedFeed for a document that is no envelope, badFeedSignature, insecureAddress for a
  // download that is not https).
  static UpdateFeed parse(ByteView document, const Ed25519PublicKey& key);

  // The download for this machine's architecture (or one for any), if the release has one.
  std::optional<UpdateDownload> downloadFor(std::string_view architecture) const;

  bool operator==(const UpdateFeed&) const = default;
};

// Numeric components compared in order, missing ones as 0; a pre-release suffix ("-beta.2")
// sorts before its release, and pre-releases compare by their text.
std::strong_ordering compareVersions(std::string_view a, std::string_view b);

// The text of a small HTML fragment: tags dropped, block ends and <br> as line breaks, the
// common entities decoded. Nothing is loaded.
std::string plainTextOfHTML(std::string_view html);

// The Debian name of the architecture this build runs on.
std::string currentArchitecture();

}  // namespace cvl
