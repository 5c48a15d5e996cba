/*
 * Judges a certificate against a moment and, for a login, against a key and a user name. Verdicts
 * compare the raw seconds of the certificate; the dates handed back are capped copies, so the cap
 * cannot change a verdict. userCertificateProblem reports the first test that fails.
 */
#include <algorithm>
#include <chrono>

#include "CVLCore/Trust/SSHCertificate.h"

namespace cvl {

namespace {

// 9999-12-31T23:59:59Z.
constexpr std::uint64_t latestBoundSeconds = 253402300799;

// A certificate bound as a date, capped at the latest bound and at the latest Date.
Date boundDate(std::uint64_t seconds) {
  // A Date with fine ticks can end before the year 9999; this cap keeps the conversion below
  // within its range.
  static const auto latestDateSeconds = static_cast<std::uint64_t>(
      std::chrono::floor<std::chrono::seconds>(Date::max()).time_since_epoch().count());
  auto capped = std::min({seconds, latestBoundSeconds, latestDateSeconds});
  return Date(std::chrono::seconds(static_cast<std::int64_t>(capped)));
}

// Whole seconds since 1970, 0 for any moment before.
std::uint64_t secondsSince1970(Date date) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
  return seconds <= 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

SSHCertificate::Validity SSHCertificate::validity(Date date) const {
  auto now = secondsSince1970(date);
  // With bounds 100 and 200, second 99 is not yet valid, 100 and 199 are valid and 200 is expired.
  // When validBefore is not above validAfter, no moment is valid.
  if (now < validAfter) return Validity::notYetValid(boundDate(validAfter));
  if (now < validBefore) return Validity::valid();
  return Validity::expired(boundDate(validBefore));
}

std::optional<Date> SSHCertificate::validAfterDate() const {
  if (validAfter == 0) return std::nullopt;
  return boundDate(validAfter);
}

std::optional<Date> SSHCertificate::validBeforeDate() const {
  if (validBefore == forever) return std::nullopt;
  return boundDate(validBefore);
}

std::optional<UserCertificateProblem> SSHCertificate::userCertificateProblem(
    std::string_view user, const std::optional<std::string>& publicKeyLine, Date date) const {
  if (rawKind != static_cast<std::uint32_t>(Kind::user)) return UserCertificateProblem::notUserCertificate();
  // Without a public-key line the key test is skipped.
  if (publicKeyLine && !matchesPublicKey(*publicKeyLine)) return UserCertificateProblem::keyMismatch();
  auto now = validity(date);
  if (now.validityCase == Validity::Case::notYetValid) return UserCertificateProblem::notYetValid(*now.date);
  if (now.validityCase == Validity::Case::expired) return UserCertificateProblem::expired(*now.date);
  // An empty list is a problem for a user, whereas listsHost takes it as every host.
  if (principals.empty()) return UserCertificateProblem::noPrincipals();
  if (std::find(principals.begin(), principals.end(), user) == principals.end()) {
    return UserCertificateProblem::principalMismatch(std::string(user), principals);
  }
  return std::nullopt;
}

}  // namespace cvl
