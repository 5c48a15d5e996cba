#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Connection/KeyServices.h"
#include "CVLSSH/Connection/LibSSH2Callbacks.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"

namespace cvl {

namespace {

constexpr auto externalSignerGrace = std::chrono::seconds(120);

// Answers of the password fallback over keyboard-interactive: the password for every
// prompt that asks for it, except one asking for a new password.
std::vector<SecretBytes> passwordPromptAnswers(const std::vector<std::string>& prompts,
                                               const SecretBytes& password) {
  std::vector<SecretBytes> answers;
  for (const auto& prompt : prompts) {
    const std::string lower = Text::lowercased(prompt);
    const bool asks =
        lower.find("password") != std::string::npos && lower.find("new password") == std::string::npos;
    answers.push_back(asks ? password : SecretBytes());
  }
  return answers;
}

// A zero-terminated copy for libssh2's C-string parameters.
SecretBytes zeroTerminated(const SecretBytes& text) {
  SecretBytes copy(text.view());
  const std::uint8_t zero = 0;
  copy.append(ByteView(&zero, 1));
  return copy;
}

struct ExternalSignContext {
  LibSSH2Connection* connection;
  std::shared_ptr<SSHExternalSigner> signer;
  std::optional<HardwareKeyError> error;
  std::chrono::steady_clock::time_point deadline;
};

HardwareKeyError signerFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HardwareKeyError& error) {
    return error;
  } catch (const std::exception& error) {
    return HardwareKeyError::deviceError(error.what());
  } catch (...) {
    return HardwareKeyError::deviceError("unknown error");
  }
}

}  // namespace

struct LibSSH2Connection::AuthenticationErrors {
  std::optional<SSHError> key;
  std::optional<HardwareKeyError> hardware;

  void rememberKey(const SSHError& error) {
    if (!key) key = error;
  }
};

struct ExternalSignCallback {
  static LIBSSH2_USERAUTH_PUBLICKEY_SIGN_FUNC(sign);
};

int ExternalSignCallback::sign(LIBSSH2_SESSION*, unsigned char** sig, size_t* sigLength,
                               const unsigned char* data, size_t dataLength, void** abstract) {
  if (sig == nullptr || sigLength == nullptr || data == nullptr || abstract == nullptr ||
      *abstract == nullptr) {
    return -1;
  }
  auto& context = *static_cast<ExternalSignContext*>(*abstract);
  Bytes toSign(data, data + dataLength);
  auto outcome = context.connection->signOffQueue(context.signer, std::move(toSign), context.deadline);
  if (auto* failure = std::get_if<HardwareKeyError>(&outcome)) {
    context.error = *failure;
    return -1;
  }
  const Bytes& signature = std::get<Bytes>(outcome);
  // libssh2 frees the signature with its default allocator.
  auto* copy = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(signature.size(), 1)));
  if (copy == nullptr) return -1;
  if (!signature.empty()) std::memcpy(copy, signature.data(), signature.size());
  *sig = copy;
  *sigLength = signature.size();
  return 0;
}

std::variant<Bytes, HardwareKeyError> LibSSH2Connection::signOffQueue(
    const std::shared_ptr<SSHExternalSigner>& signer, Bytes data, Clock::time_point deadline) {
  auto outcome = answers_.run<Bytes>(
      [signer, data = std::move(data)](std::stop_token stop) {
        return SSHSignatureFormat::signatureForCallback(signer->sign(data, stop));
      },
      deadline);
  switch (outcome.ending) {
    case OffQueueWait::Ending::gaveUp:
      return HardwareKeyError::cancelled();
    case OffQueueWait::Ending::deadline:
      return HardwareKeyError::timeout();
    case OffQueueWait::Ending::answered:
      break;
  }
  if (outcome.error) return signerFailure(outcome.error);
  return std::move(*outcome.value);
}

void LibSSH2Connection::authenticate(const std::string& username, const std::vector<SSHAuthMethod>& methods) {
  queue_->assertCurrent();
  if (session_ == nullptr) throw SSHError::disconnected();
  const auto offered = serverAuthMethods(username);
  if (libssh2_userauth_authenticated(session_)) return;
  auto offers = [&offered](std::string_view name) {
    return std::find(offered.begin(), offered.end(), name) != offered.end();
  };
  AuthenticationErrors errors;
  for (const auto& method : methods) {
    const bool accepted = std::visit(
        [&](const auto& m) -> bool {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, SSHAuthMethod::Password>) {
            if (offers("password")) return authenticatePassword(username, m.password);
            if (!offers("keyboard-interactive")) return false;
            return authenticateKeyboardInteractive(username, [&m](const std::vector<std::string>& prompts) {
              return passwordPromptAnswers(prompts, m.password);
            });
          } else if constexpr (std::is_same_v<M, SSHAuthMethod::PrivateKey> ||
                               std::is_same_v<M, SSHAuthMethod::Certificate>) {
            if (!offers("publickey")) return false;
            if (auto error = checkPrivateKeyOffQueue(m.pem, m.passphrase)) {
              errors.rememberKey(*error);
              return false;
            }
            const std::string* certificate = nullptr;
            if constexpr (std::is_same_v<M, SSHAuthMethod::Certificate>) certificate = &m.certificate;
            try {
              return authenticatePrivateKey(username, m.pem, m.passphrase, certificate);
            } catch (const SSHError& error) {
              const auto which = error.errorCase();
              if (which != SSHError::Case::keyUnreadable && which != SSHError::Case::keyPassphraseRequired &&
                  which != SSHError::Case::keyPassphraseIncorrect) {
                throw;
              }
              errors.rememberKey(error);
              return false;
            }
          } else if constexpr (std::is_same_v<M, SSHAuthMethod::KeyboardInteractive>) {
            if (!offers("keyboard-interactive")) return false;
            return authenticateKeyboardInteractive(username,
                                                   [this, &m](const std::vector<std::string>& prompts) {
                                                     return waitForAnswers(prompts, m.responder);
                                                   });
          } else {
            if (!offers("publickey")) return false;
            return authenticateExternalKey(username, m.signer, errors);
          }
        },
        method.value);
    if (accepted || libssh2_userauth_authenticated(session_)) return;
  }
  if (errors.key) throw *errors.key;
  if (errors.hardware) throw *errors.hardware;
  throw SSHError::authenticationFailed();
}

std::vector<std::string> LibSSH2Connection::serverAuthMethods(const std::string& username) {
  const auto deadline = operationDeadline();
  for (;;) {
    const char* list =
        libssh2_userauth_list(session_, username.data(), static_cast<unsigned>(username.size()));
    if (list != nullptr) {
      std::vector<std::string> names;
      std::string_view rest(list);
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto piece = rest.substr(0, comma);
        if (!piece.empty()) names.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      return names;
    }
    if (libssh2_userauth_authenticated(session_)) return {};
    if (libssh2_session_last_errno(session_) != LIBSSH2_ERROR_EAGAIN) {
      throw SSHError::handshakeFailed(lastErrorMessage());
    }
    waitForSocket(deadline);
  }
}

bool LibSSH2Connection::authenticatePassword(const std::string& username, const SecretBytes& password) {
  const int result = retrying(
      [&] {
        return libssh2_userauth_password_ex(session_, username.data(), static_cast<unsigned>(username.size()),
                                            reinterpret_cast<const char*>(password.data()),
                                            static_cast<unsigned>(password.size()), nullptr);
      },
      operationDeadline());
  if (result == 0) return true;
  if (isFatalTransportError(result)) throw SSHError::connectionFailed(lastErrorMessage());
  return false;
}

bool LibSSH2Connection::authenticateKeyboardInteractive(const std::string& username,
                                                        PromptAnswers responder) {
  answerDeadline_ = operationDeadline();
  keyboardInteractiveResponder_ = std::move(responder);
  struct ClearResponder {
    LibSSH2Connection& connection;
    ~ClearResponder() { connection.keyboardInteractiveResponder_ = nullptr; }
  } clear{*this};
  // Not `retrying`: the deadline moves while the user answers.
  int result = 0;
  for (;;) {
    result = libssh2_userauth_keyboard_interactive_ex(session_, username.data(),
                                                      static_cast<unsigned>(username.size()),
                                                      &LibSSH2Callbacks::keyboardInteractive);
    if (result != LIBSSH2_ERROR_EAGAIN) break;
    waitForSocket(answerDeadline_);
  }
  if (result == 0) return true;
  if (isFatalTransportError(result)) throw SSHError::connectionFailed(lastErrorMessage());
  return false;
}

std::optional<SSHError> LibSSH2Connection::checkPrivateKeyOffQueue(
    const SecretBytes& pem, const std::optional<SecretBytes>& passphrase) {
  auto outcome = answers_.run<std::optional<SSHError>>(
      [pem, passphrase](std::stop_token) { return KeyServices::checkPrivateKey(pem, passphrase); },
      operationDeadline());
  switch (outcome.ending) {
    case OffQueueWait::Ending::gaveUp:
      throw SSHError::disconnected();
    case OffQueueWait::Ending::deadline:
      throw SSHError::operationTimedOut();
    case OffQueueWait::Ending::answered:
      break;
  }
  if (outcome.error) std::rethrow_exception(outcome.error);
  return *outcome.value;
}

std::vector<SecretBytes> LibSSH2Connection::waitForAnswers(const std::vector<std::string>& prompts,
                                                           const KeyboardInteractiveResponder& responder) {
  // The user takes the time they need: the wait has no deadline of its own, and what it took
  // is added to the attempt's deadline, which is meant for the server.
  const auto asked = Clock::now();
  auto outcome = answers_.run<std::vector<SecretBytes>>(
      [responder, prompts](std::stop_token stop) { return responder(prompts, stop); }, std::nullopt);
  answerDeadline_ += Clock::now() - asked;
  // A refusal (closed, cancelled, or a responder that failed) sends empty answers.
  if (outcome.ending != OffQueueWait::Ending::answered || !outcome.value) return {};
  return std::move(*outcome.value);
}

bool LibSSH2Connection::authenticatePrivateKey(const std::string& username, const SecretBytes& pem,
                                               const std::optional<SecretBytes>& passphrase,
                                               const std::string* certificate) {
  const std::string publicKey =
      certificate != nullptr ? Text::trimmingWhitespaceAndNewlines(*certificate) : "";
  std::optional<SecretBytes> passphraseText;
  if (passphrase && !passphrase->empty()) passphraseText = zeroTerminated(*passphrase);
  const int result = retrying(
      [&] {
        return libssh2_userauth_publickey_frommemory(
            session_, username.data(), username.size(), certificate != nullptr ? publicKey.data() : nullptr,
            certificate != nullptr ? publicKey.size() : 0, reinterpret_cast<const char*>(pem.data()),
            pem.size(), passphraseText ? reinterpret_cast<const char*>(passphraseText->data()) : nullptr);
      },
      operationDeadline());
  if (result == 0) return true;
  if (result == LIBSSH2_ERROR_FILE) throw KeyServices::privateKeyUseFailure(pem, lastErrorMessage());
  if (isFatalTransportError(result)) throw SSHError::connectionFailed(lastErrorMessage());
  return false;
}

bool LibSSH2Connection::authenticateExternalKey(const std::string& username,
                                                const std::shared_ptr<SSHExternalSigner>& signer,
                                                AuthenticationErrors& errors) {
  ExternalSignContext context{this, signer, std::nullopt, operationDeadline() + externalSignerGrace};
  const Bytes publicKey = signer->publicKeyBlob();
  void* abstract = &context;
  const int result = retrying(
      [&] {
        return libssh2_userauth_publickey(session_, username.c_str(), publicKey.data(), publicKey.size(),
                                          &ExternalSignCallback::sign, &abstract);
      },
      context.deadline);
  if (context.error) {
    const auto which = context.error->errorCase();
    if (which == HardwareKeyError::Case::cancelled || which == HardwareKeyError::Case::pinBlocked) {
      throw *context.error;
    }
    if (!errors.hardware) errors.hardware = context.error;
    return false;
  }
  if (result == 0) return true;
  if (isFatalTransportError(result)) throw SSHError::connectionFailed(lastErrorMessage());
  return false;
}

}  // namespace cvl
