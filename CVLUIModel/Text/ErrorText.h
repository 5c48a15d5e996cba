#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "CVLCore/Records/HostConnectionKind.h"

namespace cvl {

namespace HostEnvironment {
class Problem;
}
class ThemeImportError;
class CloudProviderError;
class PINError;
class PortForwardDraftError;
class TunnelError;
class KeyImportError;
class HardwareKeyImportError;
class SyncError;
class SyncProviderError;
class RecoveryCodeError;
class SnippetDraftError;

// The user's sentence for every failure. Pure: safe on any thread.
class ErrorText {
 public:
  ErrorText() = delete;

  // Tests the error against the system's error types in a fixed order; an error of no known
  // type gives its own description.
  static std::string message(const std::exception& error);
  static std::string message(const std::exception_ptr& error);
  // A port forward that failed to start.
  static std::string forwardMessage(const std::exception& error);
  static std::string environmentMessage(const HostEnvironment::Problem& problem);
  static std::string themeImportMessage(const ThemeImportError& error);
  // A connection kind named by its stored text: the kind's title, or "Unknown (…)" with the
  // text's first 32 characters.
  static std::string kindTitle(std::string_view rawKind);
  // Failures around cloud accounts: provider and import errors first, then `message`.
  static std::string cloudAccountMessage(const std::exception& error);
  static std::string cloudAccountMessage(const std::exception_ptr& error);
  static std::string cloudProviderMessage(const CloudProviderError& error);
  static std::string missingPermissionMessage(const std::string& action);
  // One line per skipped scope, by scope name; none when nothing was skipped.
  static std::optional<std::string> cloudImportMessage(const std::map<std::string, CloudProviderError>& scopeErrors);
  // The banner of an interrupted Mosh link.
  static std::string moshLinkLostMessage(std::int64_t seconds);

  // Pasted or imported private keys, and security-key files.
  static std::string keyImportMessage(const KeyImportError& error);
  static std::string hardwareKeyImportMessage(const HardwareKeyImportError& error);
  // Failures of the credential sheets: `message`, which knows the key import errors.
  static std::string credentialsMessage(const std::exception& error);
  static std::string credentialsMessage(const std::exception_ptr& error);
  // The app PIN's rule and storage failures.
  static std::string pinMessage(const PINError& error);
  // Host library: a forwarding rule as typed that cannot be stored.
  static std::string portForwardDraftMessage(const PortForwardDraftError& error);
  // Session window: a forwarding rule that cannot run.
  static std::string tunnelMessage(const TunnelError& error);
  // Sync: the engine's, the stores' and the recovery code's failures.
  static std::string syncMessage(const SyncError& error);
  static std::string syncProviderMessage(const SyncProviderError& error);
  static std::string recoveryCodeMessage(const RecoveryCodeError& error);
  // Snippets: a draft that cannot be saved.
  static std::string snippetDraftMessage(const SnippetDraftError& error);
};

// The name of a connection kind in pickers, badges and error texts.
std::string title(HostConnectionKind kind);
// The small badge of a host's kind: none for SSH, "?" for no kind.
std::optional<std::string> badgeText(std::optional<HostConnectionKind> kind);

}  // namespace cvl
