#pragma once

#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Secrets/SecretStore.h"

namespace cvl {

// Hands out the stored private-key file of one key, for saving as a key file.
class PrivateKeyExporter {
 public:
  PrivateKeyExporter() = delete;

  class Error : public cvl::Error {
   public:
    enum class Case { keyNotFound, secretMissing, notText, notExportable };

    explicit Error(Case errorCase);
    Case errorCase() const { return case_; }
    bool operator==(const Error& other) const { return case_ == other.case_; }

   private:
    Case case_;
  };

  // The key text as stored (UTF-8), kept in zeroing storage. Database and secret-store errors
  // pass through.
  static SecretBytes exportPrivateKey(const UUID& keyID, const AppDatabase& database, SecretStore& secrets);
  // "id_ed25519_work_laptop__2024", or "id_rsa" for a name without letters or numbers.
  static std::string suggestedFileName(const SSHKeyRecord& key);
};

}  // namespace cvl
