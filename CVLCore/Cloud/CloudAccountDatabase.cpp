#include "CVLCore/Cloud/CloudAccountDatabase.h"

#include "CVLCore/Cloud/CloudImportError.h"
#include "CVLCore/Secrets/SecretReference.h"

namespace cvl {

CloudAccount saveCloudAccount(const AppDatabase& database, const CloudAccount& account, Date date) {
  const bool referenceValid =
      !account.credentialsSecretRef || SecretReference::isValidSecretReference(*account.credentialsSecretRef);
  if (!account.isValid() || !referenceValid) throw CloudImportError::invalidAccount();
  return database.saveRecord(account, date);
}

}  // namespace cvl
