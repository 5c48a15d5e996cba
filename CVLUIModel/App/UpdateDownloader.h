#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "CVLCore/Network/CurlTransfer.h"
#include "CVLUIModel/App/UpdateFeed.h"

namespace cvl {

class Ed25519PublicKey;

// Fetches a release's file into a folder and checks it against the feed's size, SHA-256 and
// signature before it gets its name; a file that fails a check is deleted. Nothing fetched is
// ever run. Blocking: call it on a worker.
struct UpdateDownloader {
  using Stream = std::function<CurlTransfer::Result(
      const CurlTransfer::Request&, const std::function<bool(int, std::string_view)>&, std::stop_token)>;
  using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

  // The path of the checked file: the download's name in `folder`, or "name (2)" and so on when
  // that is taken. Throws UpdateError, or CancellationError when stopped.
  static std::filesystem::path download(const UpdateDownload& download, const std::filesystem::path& folder,
                                        const Ed25519PublicKey& key, const CurlTransfer::Options& transport,
                                        const Progress& progress, std::stop_token stop,
                                        const Stream& stream = CurlTransfer::stream);

  // The name a download takes when its own is taken: "name (2).deb", "name (2).tar.gz" for the
  // `attempt`th try (1 gives the name itself), its stem cut at a character boundary so that the
  // whole stays within a file name's 255 bytes.
  static std::string numberedName(std::string_view name, int attempt);
};

}  // namespace cvl
