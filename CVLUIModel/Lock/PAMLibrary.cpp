/*
 * Binds the PAM functions into one table, all or nothing: the first name that fails to bind makes
 * the whole load fail.
 */
#include "CVLUIModel/Lock/PAMLibrary.h"

namespace cvl {

bool PAMLibrary::bindAll(const SharedLibrary& library, PAMLibrary& f) {
  return library.bind(f.pam_start, "pam_start") && library.bind(f.pam_authenticate, "pam_authenticate") &&
         library.bind(f.pam_acct_mgmt, "pam_acct_mgmt") && library.bind(f.pam_strerror, "pam_strerror") &&
         library.bind(f.pam_end, "pam_end");
}

const PAMLibrary* PAMLibrary::load() { return loadedTable<PAMLibrary>(); }

}  // namespace cvl
