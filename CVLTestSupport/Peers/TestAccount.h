#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace cvl {

// A throw-away local user ("cvlt" + creation time + random suffix) with a random password and a
// home directory, deleted with its home on destruction. Needs root. Accounts left behind by a
// crashed run are removed by the next run once they are an hour old.
class TestAccount {
 public:
  TestAccount();
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& home() const { return home_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Writes a file below home() owned by the account (parents created likewise).
  void writeFile(const std::filesystem::path& relative, const std::string& contents,
                 bool append = false) const;

  // SIGKILLs every process running as the account.
  void killProcesses() const;

  // Deletes test accounts whose names say they were created more than maxAge ago.
  static void removeStaleAccounts(std::chrono::seconds maxAge = std::chrono::hours(1));

 private:
  std::string name_;
  std::string password_;
  std::filesystem::path home_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace cvl
