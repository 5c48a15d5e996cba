/*
 * Opens an SSH session through a plan's jump hosts to its target, asking the user for what is
 * missing, and can start a shell on it. TPM keys and key passphrases are settled before the first
 * connection; then a loop connects, and after a refused login or passphrase asks again for the
 * failing hop and reconnects from the start. Host key checks mark how far an attempt got, which is
 * how an error is put on a hop. Handshake permits are held while connecting, not while a question
 * is open. Typed passwords are saved only after the whole route succeeds.
 */
#include "CVLUIModel/Connection/ConnectFlow.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Date/Date.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLSSH/Keys/SecureEnclaveSigner.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLUIModel/Connection/HostSecrets.h"
#include "CVLUIModel/Connection/LazyHardwareSigner.h"

namespace cvl {

// What one host on the route has been given so far, kept across attempts so that a retry for one
// hop does not ask again for the others. The flag and the memo are shared because the
// keyboard-interactive callbacks hold them too.
struct ConnectFlow::Hop {
  ConnectionPlan plan;
  KeyPassphrases passphrases;
  // Starts as the stored passwords; one typed by the user replaces them all.
  std::vector<SecretBytes> passwords;
  // The last password typed for a login; its presence makes the next login question a retry, and
  // its `save` choice is followed after success.
  std::optional<PasswordAnswer> typedPassword;
  int failedPasswords = 0;
  int failedPassphrases = 0;
  std::shared_ptr<CancelFlag> cancelFlag = std::make_shared<CancelFlag>();
  std::shared_ptr<KeyboardInteractiveMemo> typedAnswers = std::make_shared<KeyboardInteractiveMemo>();
};

namespace {

PasswordRequest requestFor(const ConnectionPlan& plan, PasswordRequest::Purpose purpose) {
  PasswordRequest request;
  request.purpose = std::move(purpose);
  request.hostLabel = plan.label;
  request.username = plan.endpoint.username;
  request.address = plan.endpoint.host;
  return request;
}

bool isTPMKey(const PlannedKey& key) { return key.storage == SSHKeyStorage::secureEnclave; }

// Without a TPM that answers, the plan's TPM keys cannot sign: they leave the plan, their names
// are added, and the reason is returned. The TPM is asked before any server, so that this is
// known before a password prompt.
std::optional<HardwareKeyError> takeOutUnusableTPMKeys(ConnectionPlan& plan,
                                                       std::vector<std::string>& names) {
  // Plans without such keys return before the TPM is touched.
  if (std::none_of(plan.keys.begin(), plan.keys.end(), isTPMKey)) return std::nullopt;
  try {
    SecureEnclaveSigner::checkAvailable();
    return std::nullopt;
  } catch (const HardwareKeyError& error) {
    // The names are gathered before the erase, while the keys are still there.
    for (const auto& key : plan.keys)
      if (isTPMKey(key)) names.push_back(key.name);
    std::erase_if(plan.keys, isTPMKey);
    return error;
  }
}

// Tells a prompt for the current password from one for a new one: "Password:" passes, "Enter new
// password:" does not, so a stored password is not given as the answer to a password change.
bool asksForPassword(const std::string& prompt) {
  const auto text = Text::lowercased(prompt);
  return text.find("password") != std::string::npos && text.find("new password") == std::string::npos;
}

// One open's hold on a handshake permit.
class HandshakeSlot {
 public:
  explicit HandshakeSlot(std::shared_ptr<Semaphore> handshakes) : handshakes_(std::move(handshakes)) {}

  void take(std::stop_token stop) {
    // Waits outside the lock, so give() is not blocked meanwhile; acquire() may throw on a stop,
    // and the slot is then left as it was.
    auto permit = handshakes_->acquire(std::move(stop));
    std::lock_guard lock(mutex_);
    permit_ = std::move(permit);
  }
  // Gives the permit back, if held; true when it was.
  bool give() {
    // Declared before the lock and so destroyed after it: the permit goes back once the mutex is
    // free.
    Semaphore::Permit permit;
    std::lock_guard lock(mutex_);
    permit = std::move(permit_);
    return permit.held();
  }

 private:
  std::shared_ptr<Semaphore> handshakes_;
  std::mutex mutex_;
  Semaphore::Permit permit_;
};

// Holds the slot for a scope, however it ends.
class HoldingSlot {
 public:
  HoldingSlot(HandshakeSlot& slot, std::stop_token stop) : slot_(slot) { slot_.take(std::move(stop)); }
  ~HoldingSlot() { slot_.give(); }
  HoldingSlot(const HoldingSlot&) = delete;
  HoldingSlot& operator=(const HoldingSlot&) = delete;

 private:
  HandshakeSlot& slot_;
};

// Asks through another prompter with the slot given back while the question waits, and takes
// a permit again after it (unless stopped), so questions left open never hold up other opens.
class SlotReturningPrompter final : public ConnectPrompter {
 public:
  SlotReturningPrompter(std::shared_ptr<ConnectPrompter> prompter, std::shared_ptr<HandshakeSlot> slot)
      : prompter_(std::move(prompter)), slot_(std::move(slot)) {}

 private:
  template <class F>
  auto asking(F ask, const std::stop_token& stop) {
    // When another question has already given the permit back, this is false and nothing is taken
    // afterwards, so each take matches a give.
    const bool gaveBack = slot_->give();
    auto answer = ask();
    if (gaveBack) {
      try {
        slot_->take(stop);
      } catch (const CancellationError&) {
        // Stopped: the open ends without the permit.
      }
    }
    return answer;
  }

 public:
  HostKeyUserChoice hostKey(const HostKeyPrompt& prompt, std::stop_token stop) override {
    return asking([&] { return prompter_->hostKey(prompt, stop); }, stop);
  }
  std::optional<PasswordAnswer> password(const PasswordRequest& request, std::stop_token stop) override {
    return asking([&] { return prompter_->password(request, stop); }, stop);
  }
  std::optional<std::vector<SecretBytes>> keyboardInteractive(const KeyboardInteractiveRequest& request,
                                                              std::stop_token stop) override {
    return asking([&] { return prompter_->keyboardInteractive(request, stop); }, stop);
  }
  AgentUseChoice agentUse(const AgentUseRequest& request, std::stop_token stop) override {
    return asking([&] { return prompter_->agentUse(request, stop); }, stop);
  }

 private:
  std::shared_ptr<ConnectPrompter> prompter_;
  std::shared_ptr<HandshakeSlot> slot_;
};

}  // namespace

ConnectFlow::ConnectFlow(std::shared_ptr<SSHTransport> transport, AppDatabase database,
                         std::shared_ptr<SecretStore> secrets, SecurityKeyClient securityKeys,
                         std::shared_ptr<Semaphore> handshakes)
    : transport_(std::move(transport)),
      database_(std::move(database)),
      secrets_(std::move(secrets)),
      securityKeys_(std::move(securityKeys)),
      handshakes_(std::move(handshakes)) {}

const std::shared_ptr<Semaphore>& ConnectFlow::sharedHandshakes() {
  // Half the hardware threads, but at least two: 8 threads give 4 permits, and an unknown count,
  // reported as 0, gives 2.
  static const auto handshakes = Semaphore::make(std::max(2u, std::thread::hardware_concurrency() / 2));
  return handshakes;
}

ConnectFlow::Opened ConnectFlow::open(const ConnectionPlan& plan,
                                      const std::shared_ptr<ConnectPrompter>& prompter,
                                      std::stop_token stop) const {
  std::vector<Hop> hops;
  const auto addHop = [&hops](const ConnectionPlan& hopPlan) {
    Hop hop;
    hop.plan = hopPlan;
    // The route is flat: each hop's copy of its plan speaks for one host alone.
    hop.plan.jumpHosts.clear();
    hop.passwords = hopPlan.storedPasswords;
    hops.push_back(std::move(hop));
  };
  for (const auto& jump : plan.jumpHosts) addHop(jump);
  addHop(plan);
  // The target is the last hop; for a plan without jump hosts it is 0, the only one.
  const int last = static_cast<int>(hops.size()) - 1;

  std::vector<UnusableKey> unusableKeys;
  for (auto& hop : hops) {
    std::vector<std::string> names;
    const auto unusable = takeOutUnusableTPMKeys(hop.plan, names);
    if (!unusable) continue;
    // With nothing else to log in with, the reason is the answer, not the server's password prompt.
    if (hop.plan.keys.empty() && hop.passwords.empty()) throw *unusable;
    // The login goes on without these keys, and the caller gets each name with the reason.
    for (auto& name : names) unusableKeys.push_back({std::move(name), std::make_exception_ptr(*unusable)});
  }

  for (auto& hop : hops) {
    for (const auto& key : hop.plan.keys) {
      // Only software keys marked as having a passphrase are asked about here; the server has not
      // been contacted, so no permit is held and no connection waits on the user.
      if (!key.hasPassphrase || key.storage != SSHKeyStorage::software) continue;
      auto answer = prompter->password(requestFor(hop.plan, PasswordRequest::KeyPassphrase{key.name}), stop);
      if (!answer) throw ConnectFlowError::cancelled();
      hop.passphrases[key.keyID] = std::move(answer->secret);
    }
  }

  const auto outcomes = std::make_shared<HostKeyOutcomeBox>();
  const auto progress = std::make_shared<HopProgress>();
  checkCancellation(stop);

  // The route asks through this one: questions met while connecting give the slot back.
  const auto slot = handshakes_ ? std::make_shared<HandshakeSlot>(handshakes_) : nullptr;
  const std::shared_ptr<ConnectPrompter> connecting =
      slot ? std::make_shared<SlotReturningPrompter>(prompter, slot) : prompter;

  const auto callback = [&](int index) -> HostKeyVerifier {
    const auto& hopPlan = hops[static_cast<std::size_t>(index)].plan;
    std::optional<HostKeyPrompt::Via> via;
    if (index < last) via = HostKeyPrompt::Via{hopPlan.label, plan.label};
    // The verifier holds copies and shared pointers, with nothing pointing into `hops`, so it can
    // outlive this scope.
    return [index, progress, database = database_, host = hopPlan.endpoint.host, port = hopPlan.endpoint.port,
            prompter = connecting, outcomes, stop, via](const HostKey& key) {
      return verifyHopHostKey(key, index, *progress, database, host, port, *prompter, *outcomes, stop, via);
    };
  };

  // Leaves only by a return or a throw. The two `continue` paths each raise a counter on the
  // failing hop, so the number of attempts is bounded.
  for (;;) {
    progress->reset();
    for (auto& hop : hops) {
      std::lock_guard lock(hop.typedAnswers->mutex);
      // A new connection may replay the remembered answers once more.
      hop.typedAnswers->usedInThisConnection = false;
    }
    // Built anew each time, since the last attempt may have changed a hop's passwords or
    // passphrases and authMethods() copies them.
    SSHRoute route;
    route.proxy = plan.proxy;
    for (int index = 0; index < last; ++index) {
      const auto& hop = hops[static_cast<std::size_t>(index)];
      route.jumpHosts.push_back({hop.plan.endpoint,
                                 authMethods(hop.plan, hop.passphrases, hop.passwords, connecting,
                                             hop.cancelFlag, hop.typedAnswers),
                                 hop.plan.options, callback(index)});
    }
    auto& target = hops.back();
    try {
      std::shared_ptr<SSHSession> session;
      {
        // The scope ends the hold as soon as connecting succeeds or throws, so the questions in
        // the catch block below go to `prompter` directly, without a permit to give back.
        std::optional<HoldingSlot> holding;
        if (slot) holding.emplace(*slot, stop);
        session =
            transport_->connectThroughRoute(target.plan.endpoint,
                                            authMethods(target.plan, target.passphrases, target.passwords,
                                                        connecting, target.cancelFlag, target.typedAnswers),
                                            target.plan.options, route, callback(last), stop);
      }
      saveTypedPasswords(hops);
      return {std::move(session), outcomes->value(), target.passphrases, std::move(unusableKeys)};
    } catch (const SSHError& error) {
      const int reached = progress->index();
      // The hops before the one reached let the route through with what they were given.
      for (int index = 0; index < reached; ++index) {
        auto& passed = *hops[static_cast<std::size_t>(index)].typedAnswers;
        std::lock_guard lock(passed.mutex);
        passed.accepted = !passed.answers.empty();
      }
      // With no host key presented yet, a login or passphrase error is put on the target.
      auto& failing = hops[static_cast<std::size_t>(reached >= 0 ? reached : last)];
      const auto errorCase = error.errorCase();
      if (errorCase == SSHError::Case::hostKeyRejected) throw ConnectError::hostKey(outcomes->value());
      const bool passphraseError = errorCase == SSHError::Case::keyPassphraseRequired ||
                                   errorCase == SSHError::Case::keyPassphraseIncorrect;
      // Past the limit, the error falls through to the reporting at the end of the handler.
      if (passphraseError && failing.failedPassphrases < maxRetriesPerHop) {
        ++failing.failedPassphrases;
        KeyPassphrases typed;
        for (const auto& key : failing.plan.keys) {
          // Asks for every software key, marked as protected or not, because the error's case
          // alone does not tell which key failed; the new map replaces the old one whole.
          if (key.storage != SSHKeyStorage::software) continue;
          auto request = requestFor(failing.plan, PasswordRequest::KeyPassphrase{key.name});
          request.isRetry = errorCase == SSHError::Case::keyPassphraseIncorrect;
          auto answer = prompter->password(request, stop);
          if (!answer) throw ConnectFlowError::cancelled();
          typed[key.keyID] = std::move(answer->secret);
        }
        failing.passphrases = std::move(typed);
        checkCancellation(stop);
        continue;
      }
      if (errorCase == SSHError::Case::authenticationFailed) {
        // A dismissed keyboard-interactive question reaches here as a failed login; the flag turns
        // it into a cancellation instead of a password prompt.
        if (failing.cancelFlag->value()) throw ConnectFlowError::cancelled();
        if (failing.failedPasswords < maxRetriesPerHop) {
          auto request = requestFor(failing.plan, PasswordRequest::Login{});
          request.canSave = true;
          request.keysElsewhere = failing.plan.keysElsewhere;
          if (failing.typedPassword) {
            request.isRetry = true;
          } else {
            // On the first question, only a refused stored password makes it a retry; the refused
            // keys and certificates are told now and not repeated on later questions.
            request.isRetry = !failing.passwords.empty();
            for (const auto& key : failing.plan.keys) request.refusedKeyNames.push_back(key.name);
            request.refusedCertificates = RefusedCertificate::collect(failing.plan, Date::clock::now());
          }
          auto answer = prompter->password(request, stop);
          if (!answer) throw ConnectFlowError::cancelled();
          failing.passwords = {answer->secret};
          failing.typedPassword = std::move(answer);
          ++failing.failedPasswords;
          checkCancellation(stop);
          continue;
        }
      }
      // Nothing else let the user in: the key that would have is on another computer.
      if (errorCase == SSHError::Case::authenticationFailed && !failing.plan.keysElsewhere.empty())
        throw ConnectFlowError::keyOnAnotherComputer(failing.plan.keysElsewhere.front().name,
                                                     failing.plan.label);
      const bool hopError = passphraseError || errorCase == SSHError::Case::authenticationFailed;
      // A login or passphrase error belongs to the hop reached, any other error to the one after
      // it. With two jump hosts `last` is 2: for such other errors, reached 0 reports hop 1 as a
      // jump host, while reached 1 gives 2 and rethrows the error unchanged.
      const int reported = hopError ? (reached >= 0 ? reached : last) : reached + 1;
      if (reported >= last) throw;
      throw ConnectError::jumpHost(hops[static_cast<std::size_t>(reported)].plan.label, error);
    }
  }
}

void ConnectFlow::saveTypedPasswords(const std::vector<Hop>& hops) const {
  for (const auto& hop : hops) {
    if (!hop.typedPassword || !hop.typedPassword->save) continue;
    // Each hop has its own try, so a save that fails does not keep the next hop's password from
    // being stored.
    try {
      auto host = database_.fetchRecord<SSHHost>(hop.plan.hostID);
      if (!host) continue;
      replaceHostSecret(database_, *secrets_, std::move(*host), &SSHHost::passwordSecretRef,
                        hop.typedPassword->secret);
    } catch (const std::exception&) {
      // The login stands; the host keeps its old password.
    }
  }
}

std::vector<SSHAuthMethod> ConnectFlow::authMethods(
    const ConnectionPlan& plan, const KeyPassphrases& passphrases, const std::vector<SecretBytes>& passwords,
    const std::shared_ptr<ConnectPrompter>& prompter, const std::shared_ptr<CancelFlag>& cancelFlag,
    const std::shared_ptr<KeyboardInteractiveMemo>& memo) const {
  std::vector<SSHAuthMethod> methods;
  for (const auto& key : plan.keys) {
    if (key.storage != SSHKeyStorage::software) {
      // A hardware key whose public key cannot be parsed gives no signer and is left out.
      if (auto signer = hardwareSigner(key)) methods.push_back(SSHAuthMethod::externalKey(std::move(signer)));
      continue;
    }
    std::optional<SecretBytes> passphrase;
    if (const auto found = passphrases.find(key.keyID); found != passphrases.end())
      passphrase = found->second;
    // The certificate goes first, then the bare key as a second method for servers that do not
    // accept the certificate.
    if (key.certificate) methods.push_back(SSHAuthMethod::certificate(key.pem, passphrase, *key.certificate));
    methods.push_back(SSHAuthMethod::privateKey(key.pem, passphrase));
  }
  std::optional<SecretBytes> firstPassword;
  // Only the first password can answer a keyboard-interactive prompt unasked; all of them are
  // offered below as password methods.
  if (!passwords.empty()) firstPassword = passwords.front();
  methods.push_back(SSHAuthMethod::keyboardInteractive(
      [firstPassword, label = plan.label, username = plan.endpoint.username, prompter, cancelFlag, memo](
          const std::vector<std::string>& prompts, std::stop_token stop) {
        return answerKeyboardInteractive(prompts, firstPassword, label, username, *prompter, *cancelFlag,
                                         stop, memo.get());
      }));
  for (const auto& password : passwords) methods.push_back(SSHAuthMethod::password(password));
  return methods;
}

std::vector<SecretBytes> ConnectFlow::answerKeyboardInteractive(
    const std::vector<std::string>& prompts, const std::optional<SecretBytes>& firstPassword,
    const std::string& label, const std::string& username, ConnectPrompter& prompter, CancelFlag& cancelFlag,
    std::stop_token stop, KeyboardInteractiveMemo* memo) {
  // Answers that got this hop through earlier in the attempt serve the same prompts once per
  // connection; a second round within it means they no longer do, and the user is asked.
  if (memo) {
    std::lock_guard lock(memo->mutex);
    if (memo->accepted && !memo->usedInThisConnection && memo->prompts == prompts) {
      memo->usedInThisConnection = true;
      return memo->answers;
    }
  }
  // One slot per prompt keeps the answers in the server's order. Example: for "Password:" and
  // "Code:" with a known password, slot 0 is filled, the user is asked only for "Code:", and reply
  // 0 goes to slot 1.
  std::vector<std::optional<SecretBytes>> slots(prompts.size());
  if (firstPassword) {
    for (std::size_t i = 0; i < prompts.size(); ++i) {
      if (asksForPassword(prompts[i])) slots[i] = *firstPassword;
    }
  }
  std::vector<std::size_t> unanswered;
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    if (!slots[i]) unanswered.push_back(i);
  }
  if (!unanswered.empty()) {
    KeyboardInteractiveRequest request{label, username, {}};
    for (auto i : unanswered) request.prompts.push_back(prompts[i]);
    auto reply = prompter.keyboardInteractive(request, std::move(stop));
    if (!reply) {
      // A callback can only answer, so the refusal is left in the flag for open(), and blank
      // answers of the right count are returned.
      cancelFlag.set();
      return std::vector<SecretBytes>(prompts.size());
    }
    for (std::size_t k = 0; k < unanswered.size() && k < reply->size(); ++k)
      slots[unanswered[k]] = (*reply)[k];
  }
  std::vector<SecretBytes> answers;
  // Slots the reply was too short to fill become empty secrets, so the count still matches the
  // prompts.
  for (auto& slot : slots) answers.push_back(slot ? std::move(*slot) : SecretBytes());
  if (memo && !unanswered.empty()) {
    std::lock_guard lock(memo->mutex);
    memo->prompts = prompts;
    memo->answers = answers;
    // Replayable only after open() sees a later hop reached; marked as used so that another round
    // in this connection asks the user.
    memo->accepted = false;
    memo->usedInThisConnection = true;
  }
  return answers;
}

HostKeyDecision ConnectFlow::verifyHopHostKey(const HostKey& key, int hop, HopProgress& progress,
                                              const AppDatabase& database, const std::string& host,
                                              std::int64_t port, ConnectPrompter& prompter,
                                              HostKeyOutcomeBox& outcomes, std::stop_token stop,
                                              std::optional<HostKeyPrompt::Via> via) {
  // Recorded before the check, so a rejected key also counts as reached, and a login error that
  // follows is put on this hop.
  progress.reached(hop);
  const auto outcome =
      ConnectHostKeyVerifier(database).verify(key, host, port, prompter, std::move(stop), std::move(via));
  // Stored before the decision is returned, because open() reads it for both the result and the
  // rejection error.
  outcomes.set(outcome);
  return outcome.isAccepted() ? HostKeyDecision::accept : HostKeyDecision::reject;
}

std::shared_ptr<SSHExternalSigner> ConnectFlow::hardwareSigner(const PlannedKey& key) const {
  try {
    auto parsed = SSHPublicKey::parseLine(key.publicKey);
    return std::make_shared<LazyHardwareSigner>(key.name, std::move(parsed.blob), key.storage, key.pem,
                                                securityKeys_);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::pair<std::shared_ptr<SSHSession>, std::optional<ConnectHostKeyVerifier::Outcome>>
ConnectFlow::openSession(const ConnectionPlan& plan, const std::shared_ptr<ConnectPrompter>& prompter,
                         std::stop_token stop) const {
  // Passphrases and unusable keys from open() are dropped here.
  auto opened = open(plan, prompter, std::move(stop));
  return {std::move(opened.session), std::move(opened.hostKeyOutcome)};
}

ConnectFlow::Connected ConnectFlow::connect(const ConnectionPlan& plan, std::int64_t columns,
                                            std::int64_t rows,
                                            const std::shared_ptr<ConnectPrompter>& prompter,
                                            std::stop_token stop) const {
  auto opened = open(plan, prompter, stop);
  try {
    checkCancellation(stop);
    if (plan.agentForwarding)
      opened.session->enableAgentForwarding(agentKeys(plan, opened.passphrases, prompter));
    // Sizes below 1 are raised, so a 0 by 0 window asks for a 1 by 1 shell; forwarding is enabled
    // before the shell is opened.
    auto shell = opened.session->openShell(terminalType, std::max<std::int64_t>(columns, 1),
                                           std::max<std::int64_t>(rows, 1));
    return {std::move(opened.session), std::move(shell), std::move(opened.hostKeyOutcome)};
  } catch (...) {
    // Any failure after the login, a cancellation included, closes the session before the
    // exception goes on.
    opened.session->close();
    throw;
  }
}

SSHForwardingAgent ConnectFlow::agentKeys(const ConnectionPlan& plan, const KeyPassphrases& passphrases,
                                          const std::shared_ptr<ConnectPrompter>& prompter) const {
  SSHForwardingAgent agent;
  std::vector<const PlannedKey*> candidates;
  // Login keys come first, then the agent's own; a passphrase goes along only where one was typed
  // for that key's ID.
  for (const auto& key : plan.keys) candidates.push_back(&key);
  for (const auto& key : plan.agentKeys) candidates.push_back(&key);
  for (const auto* key : candidates) {
    if (key->storage == SSHKeyStorage::software) {
      std::optional<SecretBytes> passphrase;
      if (const auto found = passphrases.find(key->keyID); found != passphrases.end())
        passphrase = found->second;
      agent.keys.push_back({key->name, key->pem, std::move(passphrase)});
    } else if (auto signer = hardwareSigner(*key)) {
      agent.externalKeys.push_back(std::move(signer));
    }
  }
  // The flag lives as long as the agent's callback, and one flag serves all its keys: an
  // allow-for-session answer for one lets later requests through without a question.
  agent.confirmUse = [allowed = std::make_shared<CancelFlag>(), label = plan.label, prompter](
                         const std::string& keyName, const std::string& requester) {
    return confirmAgentUse(keyName, requester, *allowed, label, *prompter);
  };
  return agent;
}

bool ConnectFlow::confirmAgentUse(const std::string& keyName, const std::string& requester,
                                  CancelFlag& allowedForSession, const std::string& label,
                                  ConnectPrompter& prompter) {
  if (allowedForSession.value()) return true;
  switch (prompter.agentUse({label, keyName, requester}, {})) {
    case AgentUseChoice::allowOnce:
      return true;
    case AgentUseChoice::allowForSession:
      allowedForSession.set();
      return true;
    case AgentUseChoice::deny:
      break;
  }
  return false;
}

}  // namespace cvl
