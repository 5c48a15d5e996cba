#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/SFTP/SFTPError.h"

namespace cvl::testing {

// A client that finds no remote file and changes nothing; fakes override what they serve.
class SFTPServingNothing : public SFTPClient {
 public:
  using SFTPClient::download;
  using SFTPClient::makeDirectory;
  using SFTPClient::upload;

  std::vector<SFTPEntry> list(const std::string& path) override { throw SFTPError::noSuchFile(path); }
  SFTPAttributes attributes(const std::string& path) override { throw SFTPError::noSuchFile(path); }
  SFTPAttributes linkAttributes(const std::string& path) override { throw SFTPError::noSuchFile(path); }
  void makeDirectory(const std::string&, std::uint32_t) override {}
  void removeDirectory(const std::string&) override {}
  void removeFile(const std::string&) override {}
  void rename(const std::string&, const std::string&) override {}
  void createSymlink(const std::string&, const std::string&) override {}
  std::string readLink(const std::string& path) override { return path; }
  std::string resolvePath(const std::string& path) override { return path; }
  void setPermissions(const std::string&, std::uint32_t) override {}
  SFTPTransferResult upload(const std::filesystem::path&, const std::string& path, std::uint64_t,
                            std::uint32_t, const ProgressCallback&, std::stop_token) override {
    throw SFTPError::noSuchFile(path);
  }
  SFTPTransferResult download(const std::string& path, const std::filesystem::path&, std::uint64_t,
                              const ProgressCallback&, std::stop_token) override {
    throw SFTPError::noSuchFile(path);
  }
  void close() override {}
};

}  // namespace cvl::testing
