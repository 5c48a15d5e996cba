/*
 * Turns a record's JSON into body bytes and, for settings, first puts default lock settings into a
 * copy.
 */
#include "CVLCore/Sync/SyncLocalRecord.h"

namespace cvl {

Bytes SyncLocalRecord::bodyBytes(const nlohmann::json& document) {
  return bytesFromString(RecordCoding::jsonText(document));
}

AppSettings SyncLocalRecord::withDefaultLockSettings(AppSettings settings) {
  settings.takeLockSettings(AppSettings());
  return settings;
}

}  // namespace cvl
