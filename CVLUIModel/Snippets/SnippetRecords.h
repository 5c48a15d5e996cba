#pragma once

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/Snippet.h"

// The library's writes of whole snippets.
namespace cvl::SnippetRecords {

// Clears the snippet as start-up snippet of every live host that uses it, then soft-deletes
// it, in one write: a failure changes nothing.
void deleteSnippet(const AppDatabase& database, const UUID& snippetID, Date now);
// Stores a copy under a new id, named with " copy" appended.
Snippet duplicate(const AppDatabase& database, const Snippet& snippet, Date now);

}  // namespace cvl::SnippetRecords
