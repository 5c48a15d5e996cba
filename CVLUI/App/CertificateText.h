#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Trust/HostKeyAuthorityError.h"
#include "CVLCore/Trust/KeyCertificateError.h"
#include "CVLCore/Trust/UserCertificateProblem.h"

namespace cvl {

// The user's sentences for certificate problems and for refused certificate and authority input.
std::string message(const UserCertificateProblem& problem);
std::string message(const KeyCertificateError& error);
std::string message(const HostKeyAuthorityError& error);

// One user certificate the server did not accept, listed in a password question.
struct RefusedCertificate {
  // A planned key: its name and the certificate text it carries, when any.
  struct PlannedKey {
    std::string name;
    std::optional<std::string> certificate;
  };

  std::string keyName;
  UserCertificateProblem problem;

  // For each key that carries a certificate, in order: why the certificate fails locally for
  // the login user at the date, else that the server refused it.
  static std::vector<RefusedCertificate> collect(const std::vector<PlannedKey>& keys, std::string_view user,
                                                 Date date);

  bool operator==(const RefusedCertificate&) const = default;
};

}  // namespace cvl
