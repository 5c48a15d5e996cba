/*
 * Turns sync, sync provider and recovery code errors into the sentences shown to the user. Each
 * message function switches on the error's case and answers a fixed sentence, while a sync error
 * that wraps a provider error hands it on to the provider function. Account and transport errors
 * carry their detail only as text, so they are told apart by comparing that text with known
 * sentences, prefixes and one suffix. The matchers at the end tie each error type to its function.
 * No state is kept between calls.
 */
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Network/CurlLibrary.h"
#include "CVLSync/Engine/SyncError.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/Providers/SyncProviderError.h"
#include "CVLSync/Vault/RecoveryCode.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// The unavailable-account reasons the stores report, by the sentence shown for each.
std::string accountText(const std::string& reason) {
  constexpr std::string_view signInFailed = "Google sign-in failed: ";
  // The prefix is cut off so that the template stays constant and only the detail varies: "Google
  // sign-in failed: timeout" loses its first 23 characters and passes "timeout" as %1.
  if (Text::hasPrefix(reason, signInFailed))
    return uiText("Google sign-in failed: %1", {reason.substr(signInFailed.size())});
  // These are compared whole with the reported reason, so a sentence reworded on one side only no
  // longer matches and ends up in the general sentence at the bottom.
  static const char* const google[] = {
      "Open a CorvelSSH window to sign in to Google.",
      "Open CorvelSSH to sign in to Google.",
      "CorvelSSH needs access to its own Google Drive app folder. Sign in again and allow it.",
      "CorvelSSH may not use its Google Drive app folder. Sign in to Google Drive again and allow access.",
      "Your Google sign-in has expired or was revoked. Sign in to Google Drive again in Settings → Sync.",
  };
  for (const char* sentence : google)
    if (reason == sentence) return uiText(sentence);
  // An unknown reason is still shown, word for word, inside the general sentence.
  return uiText("The sync store is not available: %1", {reason});
}

// What follows the prefix, for a text that begins with it.
std::optional<std::string> textAfter(const std::string& text, std::string_view prefix) {
  // A text that is exactly the prefix gives an empty string, not nullopt. The callers test only
  // whether there is a value, so it still counts as a match.
  if (!Text::hasPrefix(text, prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

}  // namespace

std::string ErrorText::syncProviderMessage(const SyncProviderError& error) {
  switch (error.errorCase()) {
    case SyncProviderError::Case::invalidName:
      return uiText("The sync service returned an invalid file name.");
    case SyncProviderError::Case::accountUnavailable:
      return accountText(error.text());
    case SyncProviderError::Case::transport:
      // A transport error has no finer case, so its text decides and the first match wins: whole
      // texts first, then prefixes followed by a folder, then a suffix. Whatever matches none of
      // them falls through to the general sentence.
      if (error.text() == LocalFolderProvider::foreignLockText)
        return uiText(
            "The sync folder holds a \".lock\" that is not a regular file, so CorvelSSH does not use the "
            "folder. "
            "Remove it to sync again.");
      if (error.text() == SkippedEntries::indexPassedOverText)
        return uiText(
            "The index of the synced data in the sync folder is not a regular file: it is a link or a "
            "special "
            "file. Sync is paused to protect your data.");
      // The 32 MiB is written into the sentence, not taken from a constant, so it has to be kept
      // in step with the limit by hand.
      if (error.text() == SkippedEntries::indexTooLargeText)
        return uiText(
            "The index of the synced data in the sync folder is too large: it is larger than 32 MiB, the "
            "most "
            "a synced file may hold. Sync is paused to protect your data.");
      // Everything after the prefix is taken as the folder: absentText followed by "/mnt/usb"
      // shows "/mnt/usb" in place of %1. Anything else appended to the text would show up there
      // too.
      if (auto folder = textAfter(error.text(), FolderMark::absentText))
        return uiText(
            "The sync folder %1 is not there; it may be on a drive that is not mounted. Sync is paused and "
            "goes on by itself once the folder is back.",
            {*folder});
      if (auto folder = textAfter(error.text(), LocalFolderProvider::unwritableText))
        return uiText(
            "The sync folder %1 cannot be written. Check its permissions, and that its drive is not mounted "
            "read-only. Sync will try again.",
            {*folder});
      if (auto folder = textAfter(error.text(), LocalFolderProvider::fullText))
        return uiText(
            "The disk that holds the sync folder %1 is full. Free some space on it; sync will try again.",
            {*folder});
      // Compared at the end, so the text may begin with anything. The feature name goes through
      // uiText by itself before it is put into the outer sentence.
      if (error.text().ends_with(CurlLibrary::missingText()))
        return uiText("%1 needs %2, which is not installed.",
                      {uiText("Connecting to online services"), CurlLibrary::soname});
      // The transport text is dropped here, so its detail does not reach the user.
      return uiText("Could not reach the sync service. Sync will try again.");
    case SyncProviderError::Case::preconditionFailed:
      return uiText("Another device changed the synced data at the same time. Sync will try again.");
    case SyncProviderError::Case::tooLarge:
      return uiText("An item is too large to sync.");
  }
  // Reached only by a value that no case lists. Leaving out a default lets compilers that check
  // enum switches warn when a new case has no sentence.
  return error.what();
}

std::string ErrorText::syncMessage(const SyncError& error) {
  using Case = SyncError::Case;
  switch (error.errorCase()) {
    case Case::tampered:
      return uiText(
          "Synced data failed its integrity check and was not applied. It may have been modified outside "
          "CorvelSSH.");
    case Case::missingRemoteFile:
      return uiText("Some synced files are missing from the cloud. Nothing was changed on this device.");
    case Case::provider:
      // The wrapped error may be absent, so it is tested before it is dereferenced; without one,
      // the error's own what() text is shown.
      return error.providerError() ? syncProviderMessage(*error.providerError()) : std::string(error.what());
    case Case::noRemoteVault:
      return uiText("There is no synced data yet.");
    case Case::vaultAlreadyExists:
      return uiText("Synced data already exists. Turn sync off and on again to join it.");
    case Case::notConnected:
      return uiText("This device is not connected to sync yet.");
    case Case::vaultMismatch:
      return uiText(
          "The synced data belongs to another vault than the one this device knows. Turn sync off and on "
          "again.");
    case Case::needsRecoveryCode:
      return uiText("The vault key is not on this device yet. Enter the recovery code you saved.");
    case Case::wrongRecoveryCode:
      return uiText("This recovery code does not open the synced data. Check it against your saved copy.");
    case Case::rollbackDetected:
      return uiText(
          "The cloud returned older synced data than this device has already seen. Sync is paused to protect "
          "your "
          "data.");
    case Case::deviceRevoked:
      return uiText("This device was removed from sync on another device.");
    case Case::unknownDevice:
      return uiText("That device is no longer in the device list.");
    case Case::cannotRevokeThisDevice:
      return uiText("This device cannot revoke itself. Turn sync off instead.");
    case Case::tooManyConflicts:
      return uiText("Other devices kept syncing at the same time. Sync will try again.");
  }
  return error.what();
}

std::string ErrorText::recoveryCodeMessage(const RecoveryCodeError& error) {
  switch (error.errorCase()) {
    case RecoveryCodeError::Case::invalidCharacter:
      // The sentence describes the alphabet: 10 digits and 26 - 4 = 22 letters, 32 characters in
      // all.
      return uiText(
          "The code contains a character recovery codes never use. They use digits and the letters A–Z "
          "except I, L, "
          "O and U.");
    case RecoveryCodeError::Case::wrongLength:
      // The numbers belong together, 14 × 4 = 56, and are fixed in the sentence; a change to the
      // code's format has to change them here too.
      return uiText("The code has the wrong length. A recovery code has 56 characters, in 14 groups of 4.");
    case RecoveryCodeError::Case::checksumMismatch:
      return uiText("The code has a typo. Check each group against your saved copy.");
  }
  return error.what();
}

// The qualified names define matchers already declared in the namespace; each pairs one error type
// with the function that words it.
const errortext::Matcher errortext::syncError = matching<SyncError, ErrorText::syncMessage>;
const errortext::Matcher errortext::syncProviderError =
    matching<SyncProviderError, ErrorText::syncProviderMessage>;
const errortext::Matcher errortext::recoveryCodeError =
    matching<RecoveryCodeError, ErrorText::recoveryCodeMessage>;

}  // namespace cvl
