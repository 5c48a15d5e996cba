/*
 * Fallbacks for clients that do not override these operations: a batched listing collects
 * everything through list() and delivers it as one batch, without a call for an empty directory,
 * while posixRename and uploadNew fail as unsupported.
 */
#include "CVLSSH/SFTP/SFTPClient.h"

#include "CVLSSH/SFTP/SFTPError.h"

namespace cvl {

void SFTPClient::listInBatches(const std::string& directory, const ListingBatch& batch) {
  if (auto entries = list(directory); !entries.empty()) batch(std::move(entries));
}

void SFTPClient::posixRename(const std::string& source, const std::string&) {
  throw SFTPError::failure(SFTPError::statusOperationUnsupported, source);
}

SFTPTransferResult SFTPClient::uploadNew(const std::filesystem::path&, const std::string& remotePath, std::uint32_t,
                                         const ProgressCallback&, std::stop_token) {
  throw SFTPError::failure(SFTPError::statusOperationUnsupported, remotePath);
}

}  // namespace cvl
