/*
 * Words certificate and host authority failures as sentences for the user, and formats the dates
 * they mention. Each message overload switches on the error's case and fills the placeholders of a
 * uiText sentence. Dates arrive either as a Date or as raw certificate seconds; both are turned
 * into local time and meet in formattedLocalDate, so they look the same wherever they appear.
 */
#include "CVLUIModel/Text/CertificateText.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// Declared ahead of its definition because both date entry points above that definition call it.
std::string formattedLocalDate(const QDateTime& local);

std::string formattedDate(Date date) {
  return formattedLocalDate(
      QDateTime::fromMSecsSinceEpoch(
          std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count())
          .toLocalTime());
}

}  // namespace

// Certificate times are unsigned 64-bit, and OpenSSH writes the largest value for a certificate
// that never expires. The cap is applied before the cast to signed: 18446744073709551615 becomes
// 253402300799, where a plain cast would give -1, a moment in 1969.
std::string certificateDateText(std::uint64_t secondsSince1970) {
  constexpr std::uint64_t lastSecondOf9999 = 253402300799;
  const auto seconds = static_cast<qint64>(std::min(secondsSince1970, lastSecondOf9999));
  return formattedLocalDate(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime());
}

namespace {

// The abbreviated date and short time of the current locale.
std::string formattedLocalDate(const QDateTime& local) {
  const QLocale locale;
  // Derives a medium-length date from the locale's long pattern, which keeps the locale's own
  // order of day, month and year. For US English "dddd, MMMM d, yyyy" loses the weekday, leaving
  // ", MMMM d, yyyy", then shortens the month and drops the leading comma: "MMM d, yyyy", as in
  // "Jan 5, 2025".
  auto dateFormat = locale.dateFormat(QLocale::LongFormat);
  dateFormat.replace("dddd", "").replace("MMMM", "MMM");
  // Removing the weekday can leave its separator in front, so spaces and commas are stripped until
  // the pattern starts with something else.
  dateFormat = dateFormat.trimmed();
  while (dateFormat.startsWith(',')) dateFormat = dateFormat.mid(1).trimmed();
  return (locale.toString(local.date(), dateFormat) + " " +
          locale.toString(local.time(), QLocale::ShortFormat))
      .toStdString();
}

}  // namespace

std::string message(const UserCertificateProblem& problem) {
  using Case = UserCertificateProblem::Case;
  switch (problem.problemCase) {
    case Case::expired:
      // A problem without a date still yields a sentence, with the default Date in its place,
      // where value() would throw.
      return uiText("The certificate expired on %1.", {formattedDate(problem.date.value_or(Date()))});
    case Case::notYetValid:
      return uiText("The certificate is not valid before %1.",
                    {formattedDate(problem.date.value_or(Date()))});
    case Case::principalMismatch: {
      // Joins the names in their given order: "root" and "deploy" become "root, deploy". An empty
      // list leaves nothing after "it allows:".
      std::string allowed;
      for (const auto& principal : problem.principals) {
        if (!allowed.empty()) allowed += ", ";
        allowed += principal;
      }
      return uiText("The certificate is not valid for the user \"%1\" (it allows: %2).",
                    {problem.user, allowed});
    }
    case Case::noPrincipals:
      return uiText("The certificate lists no users (principals); servers refuse it.");
    case Case::notUserCertificate:
      return uiText("This is a host certificate, not a user certificate.");
    case Case::keyMismatch:
      return uiText("The certificate was issued for another key.");
    case Case::refusedByServer:
      return uiText(
          "The server refused the certificate: its CA is not trusted there (TrustedUserCAKeys), or the "
          "certificate was revoked.");
    case Case::unreadable:
      return uiText("The certificate could not be read.");
  }
  return {};
}

// Only the unreadable case looks further, into the parse error that caused it. The other sentences
// match those of the UserCertificateProblem overload where the two share a case.
std::string message(const KeyCertificateError& error) {
  switch (error.errorCase()) {
    case KeyCertificateError::Case::unreadable: {
      // The cause may be absent, so it is tested before each use. Without one, or with a cause
      // other than the two named here, the general "damaged or incomplete" sentence applies.
      const auto& cause = error.cause();
      if (cause && cause->errorCase() == SSHCertificateError::Case::unsupportedType) {
        return uiText("Certificates of type %1 are not supported.", {cause->detail()});
      }
      if (cause && cause->errorCase() == SSHCertificateError::Case::notACertificate) {
        return uiText("This is not an OpenSSH certificate. Paste the contents of the -cert.pub file.");
      }
      return uiText("The certificate is damaged or incomplete.");
    }
    case KeyCertificateError::Case::notUserCertificate:
      return uiText("This is a host certificate, not a user certificate.");
    case KeyCertificateError::Case::keyMismatch:
      return uiText("The certificate was issued for another key.");
    case KeyCertificateError::Case::keyNotFound:
      return uiText("This key no longer exists.");
  }
  return error.what();
}

std::string message(const HostKeyAuthorityError& error) {
  switch (error.errorCase()) {
    case HostKeyAuthorityError::Case::invalidLine:
      // The sample line goes in as an argument, as the sample patterns below do, so the sentence
      // itself carries just a placeholder.
      return uiText("Paste a public key line, such as \"%1\", or a known_hosts @cert-authority line.",
                    {"ssh-ed25519 AAAA… ca"});
    case HostKeyAuthorityError::Case::invalidPatterns:
      return uiText("Enter host patterns without spaces, such as %1.", {"*.example.com"});
    case HostKeyAuthorityError::Case::unknownMarker:
      return uiText("Only @cert-authority and @revoked lines are supported.");
    case HostKeyAuthorityError::Case::certificateNotAllowed:
      return uiText("Paste the CA's public key, not a certificate.");
    case HostKeyAuthorityError::Case::markerMismatch:
      return uiText(
          "The line's marker does not match this list. Add @cert-authority lines as a trusted CA and "
          "@revoked lines as a revoked key.");
    case HostKeyAuthorityError::Case::hashedPatterns:
      return uiText(
          "Hashed host names (%1) are not read here, so the entry would never apply. Enter the host names or "
          "patterns, such as %2.",
          {"|1|…", "*.example.com"});
    case HostKeyAuthorityError::Case::tabSeparated:
      return uiText("Separate the fields of the line with spaces: tabs are not read as separators here.");
  }
  // Reached only for a value outside the listed cases; the error's own description then stands in.
  return error.what();
}

}  // namespace cvl
