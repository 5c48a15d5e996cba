#pragma once

#include "CVLBase/Date/Date.h"
#include "CVLCore/Cloud/CloudAccount.h"
#include "CVLCore/Database/AppDatabase.h"

namespace cvl {

// Saves the account in one write transaction. Throws CloudImportError::invalidAccount when
// it breaks the field limits or names a secret by a reference the app would not make.
CloudAccount saveCloudAccount(const AppDatabase& database, const CloudAccount& account, Date date);

}  // namespace cvl
