/*
 * Pins the exact sentence that ErrorText::message gives for sync failures, so a change of wording
 * there has to be repeated here. Provider errors of one kind differ only in the text they carry,
 * so two tables feed in such texts and check whether each is kept, prefixed or replaced.
 */
#include <gtest/gtest.h>

#include "CVLSync/Engine/SyncError.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/Vault/RecoveryCode.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

// Taking the base class lets one helper serve provider, engine and recovery code errors alike.
std::string text(const std::exception& error) { return ErrorText::message(error); }

TEST(SyncErrorText, AccountReasonsAreShownByTheirSentence) {
  // The first two reasons are already full sentences and come back unchanged; the third gains a
  // prefix that gives it context.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"Google sign-in failed: net 3: down", "Google sign-in failed: net 3: down"},
      {"Open CorvelSSH to sign in to Google.", "Open CorvelSSH to sign in to Google."},
      {"something else", "The sync store is not available: something else"},
  };
  for (const auto& [reason, shown] : table)
    EXPECT_EQ(text(SyncProviderError::accountUnavailable(reason)), shown) << reason;
  // An unrecognised transport message such as "x" is dropped in favour of a general sentence.
  EXPECT_EQ(text(SyncError::provider(SyncProviderError::transport("x"))),
            "Could not reach the sync service. Sync will try again.");
}

// What the sync folder's store reports is said in a sentence, naming the folder where it is one.
TEST(SyncErrorText, SyncFolderFailuresAreSaidInWords) {
  // The last three rows below spell this path out in their expected sentences, so change them
  // together.
  const std::string folder = "/media/me/Drive/Sync";
  // The first two messages stand alone; the others are a prefix with the path appended, which must
  // reappear mid-sentence.
  const std::vector<std::pair<std::string, std::string>> table = {
      {std::string(SkippedEntries::indexPassedOverText),
       "The index of the synced data in the sync folder is not a regular file: it is a link or a special "
       "file. Sync is paused to protect your data."},
      {std::string(SkippedEntries::indexTooLargeText),
       "The index of the synced data in the sync folder is too large: it is larger than 32 MiB, the most a "
       "synced file may hold. Sync is paused to protect your data."},
      {std::string(FolderMark::absentText) + folder,
       "The sync folder /media/me/Drive/Sync is not there; it may be on a drive that is not mounted. Sync is "
       "paused and goes on by itself once the folder is back."},
      {std::string(LocalFolderProvider::unwritableText) + folder,
       "The sync folder /media/me/Drive/Sync cannot be written. Check its permissions, and that its drive is "
       "not mounted read-only. Sync will try again."},
      {std::string(LocalFolderProvider::fullText) + folder,
       "The disk that holds the sync folder /media/me/Drive/Sync is full. Free some space on it; sync will "
       "try again."},
  };
  // Every row is wrapped the same way, leaving the message text alone to select the sentence.
  for (const auto& [message, shown] : table)
    EXPECT_EQ(text(SyncError::provider(SyncProviderError::transport(message))), shown) << message;
}

TEST(SyncErrorText, EngineAndRecoveryCodeFailures) {
  EXPECT_EQ(text(SyncError::wrongRecoveryCode()),
            "This recovery code does not open the synced data. Check it against your saved copy.");
  // The argument "index" does not appear in the sentence shown.
  EXPECT_EQ(text(SyncError::tampered("index")),
            "Synced data failed its integrity check and was not applied. It may have been modified outside "
            "CorvelSSH.");
  EXPECT_EQ(text(RecoveryCodeError::checksumMismatch()),
            "The code has a typo. Check each group against your saved copy.");
}

}  // namespace
}  // namespace cvl
