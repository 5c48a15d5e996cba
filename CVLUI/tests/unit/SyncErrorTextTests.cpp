#include <gtest/gtest.h>

#include "CVLSync/Engine/SyncError.h"
#include "CVLSync/Vault/RecoveryCode.h"
#include "CVLUI/Text/ErrorText.h"

namespace cvl {
namespace {

std::string text(const std::exception& error) { return ErrorText::message(error); }

TEST(SyncErrorText, AccountReasonsAreShownByTheirSentence) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"Google sign-in failed: net 3: down", "Google sign-in failed: net 3: down"},
      {"Open CorvelSSH to sign in to Google.", "Open CorvelSSH to sign in to Google."},
      {"something else", "The sync store is not available: something else"},
  };
  for (const auto& [reason, shown] : table)
    EXPECT_EQ(text(SyncProviderError::accountUnavailable(reason)), shown) << reason;
  EXPECT_EQ(text(SyncError::provider(SyncProviderError::transport("x"))),
            "Could not reach the sync service. Sync will try again.");
  EXPECT_EQ(
      text(SyncError::provider(
          SyncProviderError::transport(std::string(SkippedEntries::indexPassedOverText)))),
      "The index of the synced data in the sync folder is not a regular file: it is a link, a special file "
      "or larger than 32 MiB. Sync is paused to protect your data.");
}

TEST(SyncErrorText, EngineAndRecoveryCodeFailures) {
  EXPECT_EQ(text(SyncError::wrongRecoveryCode()),
            "This recovery code does not open the synced data. Check it against your saved copy.");
  EXPECT_EQ(text(SyncError::tampered("index")),
            "Synced data failed its integrity check and was not applied. It may have been modified outside "
            "CorvelSSH.");
  EXPECT_EQ(text(RecoveryCodeError::checksumMismatch()),
            "The code has a typo. Check each group against your saved copy.");
}

}  // namespace
}  // namespace cvl
