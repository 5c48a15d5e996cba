#pragma once

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/Semaphore.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/Transport/SSHTransport.h"
#include "CVLUIModel/Connection/ConnectError.h"
#include "CVLUIModel/Connection/ConnectHostKeyVerifier.h"
#include "CVLUIModel/Connection/ConnectPrompter.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"

namespace cvl {

using KeyPassphrases = std::map<UUID, SecretBytes>;

// A hop's keyboard-interactive answers that the user typed during one connection attempt. Once
// the hop let the route through, the route built again after a later hop's question answers
// the same prompts with them, once per connection, instead of asking again.
struct KeyboardInteractiveMemo {
  std::mutex mutex;
  std::vector<std::string> prompts;
  std::vector<SecretBytes> answers;
  bool accepted = false;
  bool usedInThisConnection = false;
};

// Opens an authenticated SSH session along a plan's route, asking the user through the
// prompter and retrying the whole route after refusals, at most three times per hop.
// Keeps no state of its own: one value serves any number of opens at once.
class ConnectFlow {
 public:
  static constexpr int maxRetriesPerHop = 3;
  static constexpr const char* terminalType = "xterm-256color";

  struct UnusableKey {
    std::string name;
    std::exception_ptr error;
  };

  struct Opened {
    std::shared_ptr<SSHSession> session;
    std::optional<ConnectHostKeyVerifier::Outcome> hostKeyOutcome;
    // Passphrases typed for the target's own keys.
    KeyPassphrases passphrases;
    // Keys of the route that could not be used although the login succeeded (TPM keys while no
    // TPM answers), for the session to say so.
    std::vector<UnusableKey> unusableKeys;
  };

  struct Connected {
    std::shared_ptr<SSHSession> session;
    std::shared_ptr<SSHShell> shell;
    std::optional<ConnectHostKeyVerifier::Outcome> hostKeyOutcome;
  };

  // `securityKeys` signs with the plan's security keys. With `handshakes`, each open holds one of
  // its permits while its route connects and logs in (the whole route takes one), and gives it
  // back while a question waits for the user.
  ConnectFlow(std::shared_ptr<SSHTransport> transport, AppDatabase database,
              std::shared_ptr<SecretStore> secrets, SecurityKeyClient securityKeys,
              std::shared_ptr<Semaphore> handshakes = nullptr);

  // The process-wide bound on handshakes at once: half the CPUs, at least two. Key exchanges
  // beyond it would only take CPU time from each other and from the main thread.
  static const std::shared_ptr<Semaphore>& sharedHandshakes();

  // Throws ConnectFlowError::cancelled when the user dismisses a question, ConnectError for a
  // rejected host key or an SSH error on a jump host, the SSHError of the target,
  // CancellationError once `stop` is requested, and other errors of the transport unchanged.
  Opened open(const ConnectionPlan& plan, const std::shared_ptr<ConnectPrompter>& prompter,
              std::stop_token stop = {}) const;
  // Open, then agent forwarding when the plan asks for it, then the shell.
  Connected connect(const ConnectionPlan& plan, std::int64_t columns, std::int64_t rows,
                    const std::shared_ptr<ConnectPrompter>& prompter, std::stop_token stop = {}) const;
  std::pair<std::shared_ptr<SSHSession>, std::optional<ConnectHostKeyVerifier::Outcome>> openSession(
      const ConnectionPlan& plan, const std::shared_ptr<ConnectPrompter>& prompter,
      std::stop_token stop = {}) const;

  // The hop's methods: its keys (a certificate before its bare key), one keyboard-interactive
  // responder, then each password.
  std::vector<SSHAuthMethod> authMethods(
      const ConnectionPlan& plan, const KeyPassphrases& passphrases,
      const std::vector<SecretBytes>& passwords, const std::shared_ptr<ConnectPrompter>& prompter,
      const std::shared_ptr<CancelFlag>& cancelFlag,
      const std::shared_ptr<KeyboardInteractiveMemo>& memo = nullptr) const;
  // Answers password prompts from the first password and asks the user for the rest;
  // a dismissed question sets the flag and answers every prompt with the empty text.
  static std::vector<SecretBytes> answerKeyboardInteractive(
      const std::vector<std::string>& prompts, const std::optional<SecretBytes>& firstPassword,
      const std::string& label, const std::string& username, ConnectPrompter& prompter,
      CancelFlag& cancelFlag, std::stop_token stop, KeyboardInteractiveMemo* memo = nullptr);
  // Records the progress, runs the verifier and keeps its outcome in the box.
  static HostKeyDecision verifyHopHostKey(const HostKey& key, int hop, HopProgress& progress,
                                          const AppDatabase& database, const std::string& host,
                                          std::int64_t port, ConnectPrompter& prompter,
                                          HostKeyOutcomeBox& outcomes, std::stop_token stop,
                                          std::optional<HostKeyPrompt::Via> via = std::nullopt);
  SSHForwardingAgent agentKeys(const ConnectionPlan& plan, const KeyPassphrases& passphrases,
                               const std::shared_ptr<ConnectPrompter>& prompter) const;
  static bool confirmAgentUse(const std::string& keyName, const std::string& requester,
                              CancelFlag& allowedForSession, const std::string& label,
                              ConnectPrompter& prompter);

 private:
  struct Hop;

  std::shared_ptr<SSHExternalSigner> hardwareSigner(const PlannedKey& key) const;
  void saveTypedPasswords(const std::vector<Hop>& hops) const;

  std::shared_ptr<SSHTransport> transport_;
  AppDatabase database_;
  std::shared_ptr<SecretStore> secrets_;
  SecurityKeyClient securityKeys_;
  std::shared_ptr<Semaphore> handshakes_;
};

}  // namespace cvl
