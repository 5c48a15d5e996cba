#include "CVLUIModel/Connection/HostDraftConnection.h"

#include <QCoreApplication>

#include "CVLBase/Date/Date.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Remote/TextFields.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Connection/HostSecrets.h"
#include "CVLUIModel/Connection/MoshSettingsError.h"

namespace cvl {

namespace {

bool containsScalar(std::string_view text, bool (*test)(char32_t)) {
  for (char32_t scalar : Text::scalars(text)) {
    if (test(scalar)) return true;
  }
  return false;
}

bool isAnyWhitespace(char32_t scalar) {
  return Text::isWhitespaceOrNewline(scalar) || Text::hasProperty(scalar, Text::ScalarProperty::whiteSpace);
}

SSHHost savePasswordSecret(const AppDatabase& database, SecretStore& secrets,
                           const std::optional<SecretBytes>& password, const UUID& hostID,
                           std::optional<std::string> SSHHost::*reference) {
  auto host = database.fetchRecord<SSHHost>(hostID);
  if (!host) throw ConnectFlowError::hostNotFound();
  return replaceHostSecret(database, secrets, std::move(*host), reference, password.value_or(SecretBytes()));
}

}  // namespace

std::optional<HostConnectionKind> HostDraftConnection::kind() const {
  return cvl::connectionKind(connectionKind);
}

bool HostDraftConnection::usesSSH() const {
  const auto value = kind();
  return value && cvl::usesSSH(*value);
}

bool HostDraftConnection::isValid() const {
  return kind() == HostConnectionKind::local || !TextFields::trimmingSpacesAndTabs(address).empty();
}

std::string HostDraftConnection::validatedAddress() const {
  auto trimmed = Text::trimmingWhitespaceAndNewlines(address);
  switch (kind().value_or(HostConnectionKind::ssh)) {
    case HostConnectionKind::local:
      if (trimmed.empty()) return trimmed;
      if (trimmed.front() != '/' || trimmed.size() > maxShellPathBytes ||
          containsScalar(trimmed, Text::isNewline)) {
        throw HostDraftError::invalidShellPath();
      }
      return trimmed;
    case HostConnectionKind::serial:
      if (trimmed.empty()) throw HostDraftError::missingAddress();
      if (!Text::hasPrefix(trimmed, "/dev/") || trimmed.find("..") != std::string::npos ||
          trimmed.size() > maxSerialDeviceBytes || containsScalar(trimmed, isAnyWhitespace)) {
        throw HostDraftError::invalidSerialDevice();
      }
      return trimmed;
    default:
      if (trimmed.empty()) throw HostDraftError::missingAddress();
      if (containsScalar(trimmed, isAnyWhitespace) || Text::characterCount(trimmed) > maxAddressCharacters) {
        throw HostDraftError::invalidAddress();
      }
      return trimmed;
  }
}

std::string HostDraftConnection::defaultLabel(const std::string& validated) const {
  if (kind() == HostConnectionKind::local && validated.empty()) {
    return QCoreApplication::translate("CVLUI", "Local Terminal").toStdString();
  }
  return validated;
}

void HostDraftConnection::applyConnectionSettings(SSHHost& record) const {
  record.connectionKind = connectionKind;
  const auto value = kind();
  if (!value) return;
  if (*value == HostConnectionKind::mosh) {
    record.moshSettings = normalizedMoshSettings(moshSettings);
  } else {
    record.moshSettings.reset();
  }
  if (*value == HostConnectionKind::serial) {
    if (!serialSettings.isValid()) throw HostDraftError::invalidSerialSettings();
    record.serialSettings = serialSettings;
  } else {
    record.serialSettings.reset();
  }
}

SSHHost HostDraftConnection::savePassword(const AppDatabase& database, SecretStore& secrets,
                                          const std::optional<SecretBytes>& password, const UUID& hostID) {
  return savePasswordSecret(database, secrets, password, hostID, &SSHHost::passwordSecretRef);
}

SSHHost HostDraftConnection::saveProxyPassword(const AppDatabase& database, SecretStore& secrets,
                                               const std::optional<SecretBytes>& password,
                                               const UUID& hostID) {
  return savePasswordSecret(database, secrets, password, hostID, &SSHHost::proxyPasswordSecretRef);
}

std::optional<SecretBytes> HostDraftConnection::storedPassword(SecretStore& secrets, const SSHHost& host) {
  if (!host.passwordSecretRef) return std::nullopt;
  auto stored = secrets.read(*host.passwordSecretRef);
  if (!stored) return std::nullopt;
  return decodedSecret(*stored);
}

void HostDraftConnection::deleteHost(const AppDatabase& database, SecretStore& secrets, const SSHHost& host) {
  database.softDeleteRecord<SSHHost>(host.id, Date::clock::now());
  for (const auto& rule : database.portForwardRules(host.id)) {
    database.softDeleteRecord<PortForwardRule>(rule.id, Date::clock::now());
  }
  for (const auto& reference : {host.passwordSecretRef, host.proxyPasswordSecretRef}) {
    if (reference) removeSecretQuietly(secrets, *reference);
  }
}

}  // namespace cvl
