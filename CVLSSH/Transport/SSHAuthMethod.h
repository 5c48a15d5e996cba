#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Transport/SSHExternalSigner.h"

namespace cvl {

// Answers one keyboard-interactive request: given the prompt texts, returns one answer
// per prompt. It runs on a worker and may wait for the user; the stop token is
// requested when the hop stops waiting (session closed, connect cancelled, deadline).
using KeyboardInteractiveResponder =
    std::function<std::vector<SecretBytes>(const std::vector<std::string>& prompts, std::stop_token stop)>;

// One way to authenticate a hop; a hop tries its methods in the caller's order.
struct SSHAuthMethod {
  struct Password {
    SecretBytes password;
  };
  // A private key in OpenSSH or PEM text form, with the passphrase when one is known.
  struct PrivateKey {
    SecretBytes pem;
    std::optional<SecretBytes> passphrase;
  };
  // A private key offered with an OpenSSH user certificate line for it.
  struct Certificate {
    SecretBytes pem;
    std::optional<SecretBytes> passphrase;
    std::string certificate;
  };
  struct KeyboardInteractive {
    KeyboardInteractiveResponder responder;
  };
  struct ExternalKey {
    std::shared_ptr<SSHExternalSigner> signer;
  };

  std::variant<Password, PrivateKey, Certificate, KeyboardInteractive, ExternalKey> value;

  static SSHAuthMethod password(SecretBytes password) { return {Password{std::move(password)}}; }
  static SSHAuthMethod privateKey(SecretBytes pem, std::optional<SecretBytes> passphrase = std::nullopt) {
    return {PrivateKey{std::move(pem), std::move(passphrase)}};
  }
  static SSHAuthMethod certificate(SecretBytes pem, std::optional<SecretBytes> passphrase, std::string line) {
    return {Certificate{std::move(pem), std::move(passphrase), std::move(line)}};
  }
  static SSHAuthMethod keyboardInteractive(KeyboardInteractiveResponder responder) {
    return {KeyboardInteractive{std::move(responder)}};
  }
  static SSHAuthMethod externalKey(std::shared_ptr<SSHExternalSigner> signer) {
    return {ExternalKey{std::move(signer)}};
  }
};

}  // namespace cvl
