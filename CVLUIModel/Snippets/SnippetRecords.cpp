/*
 * Deletes and copies whole snippets through the database's record helpers, passing the caller's
 * time on as the moment of change.
 */
#include "CVLUIModel/Snippets/SnippetRecords.h"

#include "CVLCore/Records/SSHHost.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl::SnippetRecords {

void deleteSnippet(const AppDatabase& database, const UUID& snippetID, Date now) {
  database.writer().write([&](Database& db) {
    for (auto host : AppDatabase::liveRecords<SSHHost>().fetchAll(db)) {
      if (host.startupSnippetID != snippetID) continue;
      host.startupSnippetID.reset();
      AppDatabase::saveRecordInDatabase(db, std::move(host), now);
    }
    AppDatabase::softDeleteRecordInDatabase<Snippet>(db, snippetID, now);
  });
}

Snippet duplicate(const AppDatabase& database, const Snippet& snippet, Date now) {
  auto copy = snippet;
  // The new id keeps the save from landing on the source, and clearing the deletion mark makes the
  // copy of a deleted snippet live.
  copy.id = UUID();
  copy.name = uiText("%1 copy", {snippet.name});
  copy.version = 0;
  copy.deletedAt.reset();
  return database.saveRecord(std::move(copy), now);
}

}  // namespace cvl::SnippetRecords
