#pragma once

#include <cstdint>
#include <string>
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
// A certificate's date in seconds since 1970, capped at the last second of the year 9999, as the
// problem sentences write dates.
std::string certificateDateText(std::uint64_t secondsSince1970);

struct ConnectionPlan;

// One user certificate the server did not accept, listed in a password question.
struct RefusedCertificate {
  std::string keyName;
  UserCertificateProblem problem;

  // For each of the plan's keys that carries a certificate, in order: why the certificate fails
  // locally for the plan's user at the date, else that the server refused it.
  static std::vector<RefusedCertificate> collect(const ConnectionPlan& plan, Date date);

  bool operator==(const RefusedCertificate&) const = default;
};

}  // namespace cvl
