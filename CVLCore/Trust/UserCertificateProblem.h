#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Date/Date.h"

namespace cvl {

// Why a server would refuse a user certificate.
struct UserCertificateProblem {
  enum class Case {
    expired,
    notYetValid,
    principalMismatch,
    noPrincipals,
    notUserCertificate,
    keyMismatch,
    refusedByServer,
    unreadable
  };

  Case problemCase = Case::unreadable;
  // expired and notYetValid.
  std::optional<Date> date;
  // principalMismatch: the user name asked for and the certificate's principals.
  std::string user;
  std::vector<std::string> principals;

  static UserCertificateProblem expired(Date date) { return {Case::expired, date, {}, {}}; }
  static UserCertificateProblem notYetValid(Date date) { return {Case::notYetValid, date, {}, {}}; }
  static UserCertificateProblem principalMismatch(std::string user, std::vector<std::string> principals) {
    return {Case::principalMismatch, std::nullopt, std::move(user), std::move(principals)};
  }
  static UserCertificateProblem noPrincipals() { return {Case::noPrincipals, std::nullopt, {}, {}}; }
  static UserCertificateProblem notUserCertificate() {
    return {Case::notUserCertificate, std::nullopt, {}, {}};
  }
  static UserCertificateProblem keyMismatch() { return {Case::keyMismatch, std::nullopt, {}, {}}; }
  static UserCertificateProblem refusedByServer() { return {Case::refusedByServer, std::nullopt, {}, {}}; }
  static UserCertificateProblem unreadable() { return {Case::unreadable, std::nullopt, {}, {}}; }

  // The user's sentence; formatDate writes a date as the caller's locale does.
  std::string sentence(const std::function<std::string(Date)>& formatDate) const;

  bool operator==(const UserCertificateProblem&) const = default;
};

}  // namespace cvl
