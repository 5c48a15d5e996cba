/*
 * Words key import, hardware key and public key errors for the user. A HardwareKeyError gets the
 * most specific sentence that fits: a known TPM cause first, then a missing library, then a
 * general sentence for its case. The first two are recognised by comparing the error's message
 * with known phrases, so a thrower that alters or extends its phrase falls through to the general
 * wording. The matchers at the end tie each error type to the function that words it.
 */
#include <optional>
#include <string>

#include "CVLCore/Remote/AuthorizedKeysInstall.h"
#include "CVLSSH/Keys/DeviceOwnerConfirmation.h"
#include "CVLSSH/Keys/TPMDevice.h"
#include "CVLSSH/SecurityKey/HidapiHIDDevice.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLUIModel/Credentials/KeyImport.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// What the TPM's own failures mean for the user, where one of them is the cause.
std::optional<std::string> tpmText(const HardwareKeyError& error) {
  // Both the case and the message must match, since the case alone is shared with other failures:
  // a deviceError with any other phrase is left to the general text.
  const auto& m = error.message();
  using Case = HardwareKeyError::Case;
  if (error.errorCase() == Case::deviceError && m == DeviceOwnerConfirmation::notConfirmed)
    return uiText("The TPM key did not sign: this computer's login password was not confirmed.");
  if (error.errorCase() == Case::unavailable && m == TPMDevice::tpmMissing) {
    // The TPM in use is named, and firmware advice given only where it is this computer's own.
    if (const auto device = TPMDevice::devicePath(); !device.empty())
      return uiText(
          "This computer has no TPM that CorvelSSH can reach (%1). Turn the TPM on in the firmware "
          "settings, or use a software key or a security key.",
          {device});
    // %1 stands twice in the sentence and takes the variable's name both times; %2 takes its
    // configured value.
    return uiText(
        "The TPM that %1 names (%2) does not answer. Start it, or unset %1 to use this computer's own TPM.",
        {std::string(TPMDevice::tctiVariable), TPMDevice::tctiConfiguration()});
  }
  if (error.errorCase() == Case::unavailable && m == TPMDevice::tpmAccess)
    return uiText(
        "Your account may not use this computer's TPM. Add it to the tss group (sudo usermod -aG tss $USER), "
        "then log out and back in.");
  if (error.errorCase() == Case::deviceError && m == TPMDevice::tpmLockout)
    return uiText(
        "This computer's TPM is locked after too many failed authorizations. Wait until its lockout time has "
        "passed, or clear the lockout with the TPM's owner tools, then try again.");
  // The same sentence is used for KeyImportError's malformed case, so a change of wording belongs
  // in both places.
  if (error.errorCase() == Case::invalidData && m == TPMDevice::tpmDamagedKey)
    return uiText("The private key is damaged or incomplete.");
  if (error.errorCase() == Case::wrongDevice && m == TPMDevice::tpmWrongDevice)
    return uiText(
        "This key was made in another computer's TPM, or in this one before it was cleared, and works only "
        "there. Create a new TPM key on this computer.");
  return std::nullopt;
}

// A library the key's kind needs that is not installed; the error's phrase is its soname.
std::optional<std::string> missingLibraryText(const HardwareKeyError& error) {
  const auto& m = error.message();
  if (error.errorCase() != HardwareKeyError::Case::unavailable) return std::nullopt;
  std::string feature;
  // The security-key library must match its soname in full, while for the TPM the prefix is
  // enough, as several libraries share it. Any other unavailable error returns nothing and gets
  // the general text.
  if (m == HidapiHIDDevice::librarySoname) {
    feature = uiText("Using a security key");
  } else if (m.starts_with("libtss2-")) {
    feature = uiText("Using the TPM");
  } else {
    return std::nullopt;
  }
  // The feature phrase is passed through uiText before it is inserted. With the message
  // "libtss2-esys.so" the sentence reads "Using the TPM needs libtss2-esys.so, which is not
  // installed."
  return uiText("%1 needs %2, which is not installed.", {feature, m});
}

std::string text(const HardwareKeyError& error) {
  const auto& m = error.message();
  // The specific texts must be tried before the switch, whose unavailable, deviceError,
  // invalidData and wrongDevice cases would otherwise hide the advice they give.
  if (auto tpm = tpmText(error)) return *tpm;
  if (auto library = missingLibraryText(error)) return *library;
  switch (error.errorCase()) {
    case HardwareKeyError::Case::unavailable:
      return uiText("This device cannot use this kind of key.");
    case HardwareKeyError::Case::pinInvalid:
      // Tests whether a count is present, not its value: a count of 0 reads "Attempts left: 0.",
      // and without a count the plain sentence follows.
      if (auto retries = error.retriesLeft()) {
        return uiText("Wrong PIN. Attempts left: %1.", {std::to_string(*retries)});
      }
      return uiText("Wrong PIN.");
    case HardwareKeyError::Case::deviceError:
      // The error's own phrase is inserted as it is, without passing through uiText.
      return uiText("The key refused the operation: %1", {m});
    case HardwareKeyError::Case::invalidData:
      return uiText("The key sent data that could not be read: %1", {m});
    case HardwareKeyError::Case::cancelled:
      return uiText("Cancelled.");
    case HardwareKeyError::Case::noDevice:
      return uiText("No security key was found. Plug it in, or hold it near the iPhone, and try again.");
    case HardwareKeyError::Case::wrongDevice:
      return uiText("This key belongs to another device or another security key.");
    case HardwareKeyError::Case::timeout:
      return uiText("The security key was not touched in time.");
    case HardwareKeyError::Case::pinRequired:
      return uiText("The security key needs its PIN.");
    case HardwareKeyError::Case::pinBlocked:
      return uiText(
          "The security key's PIN is blocked. Remove and reinsert the key, or reset it with its maker's "
          "tool.");
  }
  // Reached only by a value that no case above names. The switch has no default, so compilers that
  // warn about unhandled enumerators can point out a new one.
  return error.what();
}

// The error's details are not used: whatever its cause, the user reads the same sentence as for
// KeyImportError's invalidPublicKey.
std::string text(const AuthorizedKeysInstall::Error&) { return uiText("The public key is not valid."); }

}  // namespace

std::string ErrorText::keyImportMessage(const KeyImportError& error) {
  switch (error.errorCase()) {
    case KeyImportError::Case::unsupportedKeyType:
      // The only case here that uses a detail of the error, the key type, which fills %1.
      return uiText("Keys of type %1 are not supported yet.", {error.keyType()});
    case KeyImportError::Case::empty:
      return uiText("Paste a private key first.");
    case KeyImportError::Case::tooLarge:
      return uiText("The key text is too large.");
    case KeyImportError::Case::unrecognizedFormat:
      return uiText("This is not an OpenSSH or PEM private key.");
    case KeyImportError::Case::malformed:
      return uiText("The private key is damaged or incomplete.");
    case KeyImportError::Case::publicKeyRequired:
      return uiText("For this key format, also paste the public key (the .pub file).");
    case KeyImportError::Case::invalidPublicKey:
      return uiText("The public key is not valid.");
  }
  // An empty string results only for a value outside the cases above, so callers get a sentence
  // for each case listed.
  return {};
}

std::string ErrorText::hardwareKeyImportMessage(const HardwareKeyImportError& error) {
  switch (error.errorCase()) {
    case HardwareKeyImportError::Case::notASecurityKeyFile:
      return uiText("This is not a security key file. Paste an OpenSSH id_ecdsa_sk or id_ed25519_sk file.");
    // Despite the name of the case, the user is told about a missing TPM.
    case HardwareKeyImportError::Case::secureEnclaveUnavailable:
      return uiText("This computer has no TPM.");
    case HardwareKeyImportError::Case::securityKeysUnavailable:
      return uiText("This device cannot reach security keys (iPad has no NFC reader and no USB access for apps).");
  }
  return {};
}

// Both overloads hand over to the general message function, so an error of another type can be
// passed too. The second takes an exception held as a pointer, as when it was caught on another
// thread.
std::string ErrorText::credentialsMessage(const std::exception& error) { return message(error); }

std::string ErrorText::credentialsMessage(const std::exception_ptr& error) { return message(error); }

const errortext::Matcher errortext::keyImportError = matching<KeyImportError, ErrorText::keyImportMessage>;
// Two functions here are called text; the error type given to matching selects the overload. A new
// error type needs its own wording function and its own matcher.
const errortext::Matcher errortext::hardwareKeyError = matching<HardwareKeyError, text>;
const errortext::Matcher errortext::hardwareKeyImportError =
    matching<HardwareKeyImportError, ErrorText::hardwareKeyImportMessage>;
const errortext::Matcher errortext::authorizedKeysError = matching<AuthorizedKeysInstall::Error, text>;

}  // namespace cvl
