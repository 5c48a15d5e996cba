#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Concurrency/AnswerBox.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCore/Trust/KnownHost.h"
#include "CVLCore/Trust/UserCertificateProblem.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Text/CertificateText.h"

namespace cvl {

// A host key that is not trusted yet.
struct HostKeyPrompt {
  struct Changed {
    std::vector<KnownHost> previous;
    bool operator==(const Changed&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  using Kind = std::variant<Changed, Unknown>;
  // The key is a jump host's, met on the way to the chosen host.
  struct Via {
    std::string jumpHost;
    std::string destination;
    bool operator==(const Via&) const = default;
  };

  std::string host;
  std::int64_t port = 0;
  std::string algorithm;
  std::string fingerprint;
  Kind kind;
  std::optional<Via> via = std::nullopt;

  // "host:port", an IPv6 host in brackets.
  std::string endpointText() const;
  bool operator==(const HostKeyPrompt&) const = default;
};

enum class HostKeyUserChoice { trust, replace, cancel };

struct PasswordRequest {
  struct KeyPassphrase {
    std::string keyName;
    bool operator==(const KeyPassphrase&) const = default;
  };
  struct Login {
    bool operator==(const Login&) const = default;
  };
  using Purpose = std::variant<KeyPassphrase, Login>;

  Purpose purpose;
  std::string hostLabel;
  std::string username;
  std::string address;
  bool isRetry = false;
  bool canSave = false;
  std::vector<std::string> refusedKeyNames;
  std::vector<RefusedCertificate> refusedCertificates;
  // The host's keys that stay on the computer where they were made: the password is asked for
  // because they cannot be offered from here.
  std::vector<KeyElsewhere> keysElsewhere;

  bool operator==(const PasswordRequest&) const = default;
};

// What the user typed; the secret stays in secret memory on its way to the SSH layer.
struct PasswordAnswer {
  SecretBytes secret;
  bool save = false;
  bool operator==(const PasswordAnswer&) const = default;
};

struct KeyboardInteractiveRequest {
  std::string hostLabel;
  std::string username;
  std::vector<std::string> prompts;
  bool operator==(const KeyboardInteractiveRequest&) const = default;
};

struct AgentUseRequest {
  std::string hostLabel;
  std::string keyName;
  std::string requester;
  bool operator==(const AgentUseRequest&) const = default;
};

enum class AgentUseChoice { allowOnce, allowForSession, deny };

// How connection code asks the user. Every call blocks its worker until answered and never
// throws; a question that ends without an answer (stop requested, session gone) gives the
// refusal value: cancel, none, none, deny.
class ConnectPrompter {
 public:
  virtual ~ConnectPrompter() = default;

  virtual HostKeyUserChoice hostKey(const HostKeyPrompt& prompt, std::stop_token stop) = 0;
  virtual std::optional<PasswordAnswer> password(const PasswordRequest& request, std::stop_token stop) = 0;
  virtual std::optional<std::vector<SecretBytes>> keyboardInteractive(
      const KeyboardInteractiveRequest& request, std::stop_token stop) = 0;
  virtual AgentUseChoice agentUse(const AgentUseRequest& request, std::stop_token stop) = 0;
};

// One question as it crosses to the main thread, and its answer.
using PromptRequest =
    std::variant<HostKeyPrompt, PasswordRequest, KeyboardInteractiveRequest, AgentUseRequest>;
using PromptResponse = std::variant<HostKeyUserChoice, std::optional<PasswordAnswer>,
                                    std::optional<std::vector<SecretBytes>>, AgentUseChoice>;

// The answer a question gets when nobody answers it.
PromptResponse refusalResponse(const PromptRequest& request);

// Receives each question on the main thread with the box its asker waits on. The sink
// resolves the box with the user's answer, or cancels it (the refusal) when the question
// goes away; the asker's stop also settles it with the refusal.
using PromptSink =
    std::function<void(const PromptRequest& request, const std::shared_ptr<AnswerBox<PromptResponse>>& box)>;

// A prompter that posts every question to the main executor and waits on an answer box.
// An answer of another kind than the question counts as the refusal.
class PostingPrompter final : public ConnectPrompter {
 public:
  explicit PostingPrompter(PromptSink sink) : sink_(std::move(sink)) {}

  HostKeyUserChoice hostKey(const HostKeyPrompt& prompt, std::stop_token stop) override;
  std::optional<PasswordAnswer> password(const PasswordRequest& request, std::stop_token stop) override;
  std::optional<std::vector<SecretBytes>> keyboardInteractive(const KeyboardInteractiveRequest& request,
                                                              std::stop_token stop) override;
  AgentUseChoice agentUse(const AgentUseRequest& request, std::stop_token stop) override;

 private:
  template <class Answer>
  Answer ask(PromptRequest request, std::stop_token stop);

  PromptSink sink_;
};

}  // namespace cvl
