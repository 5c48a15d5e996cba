#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "CVLBase/Core/UUID.h"

namespace cvl::testing {

// A PAM service of the test's own under /etc/pam.d, removed again afterwards. Needs root.
class TemporaryPAMService {
 public:
  // Checks the account's password with pam_unix unless told otherwise.
  explicit TemporaryPAMService(const std::string& contents =
                                   "auth required pam_unix.so\n"
                                   "account required pam_unix.so\n")
      : name_("cvl-test-" + UUID().uuidString().substr(0, 8)),
        path_(std::filesystem::path("/etc/pam.d") / name_) {
    std::ofstream(path_) << contents;
  }
  ~TemporaryPAMService() { std::filesystem::remove(path_); }
  TemporaryPAMService(const TemporaryPAMService&) = delete;
  TemporaryPAMService& operator=(const TemporaryPAMService&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::filesystem::path path_;
};

}  // namespace cvl::testing
