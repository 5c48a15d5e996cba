/*
 * Reads one stored private key for export and proposes a file name for it. exportPrivateKey finds
 * the key record first, then uses its reference to read the secret, and reports each failed step
 * as its own Error case. suggestedFileName works on the record alone and touches neither the
 * database nor the secrets.
 */
#include "CVLCore/Vault/PrivateKeyExporter.h"

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

const char* describe(PrivateKeyExporter::Error::Case errorCase) {
  switch (errorCase) {
    case PrivateKeyExporter::Error::Case::keyNotFound:
      return "private-key export: keyNotFound";
    case PrivateKeyExporter::Error::Case::secretMissing:
      return "private-key export: secretMissing";
    case PrivateKeyExporter::Error::Case::notText:
      return "private-key export: notText";
    case PrivateKeyExporter::Error::Case::notExportable:
      return "private-key export: notExportable";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "private-key export";
}

}  // namespace

PrivateKeyExporter::Error::Error(Case errorCase) : cvl::Error(describe(errorCase)), case_(errorCase) {}

SecretBytes PrivateKeyExporter::exportPrivateKey(const UUID& keyID, const AppDatabase& database,
                                                 SecretStore& secrets) {
  const std::optional<SSHKeyRecord> key = database.fetchRecord<SSHKeyRecord>(keyID);
  if (!key) throw Error(Error::Case::keyNotFound);
  // Tested before the read, so the secret store is not asked about such a key.
  if (key->storage == "secureEnclave") throw Error(Error::Case::notExportable);
  std::optional<SecretBytes> stored = secrets.read(key->privateKeySecretRef);
  if (!stored) throw Error(Error::Case::secretMissing);
  if (!Text::isValidUTF8(stored->view())) throw Error(Error::Case::notText);
  // Moved out of the optional, since returning the plain lvalue would ask for a copy of the
  // secret.
  return std::move(*stored);
}

std::string PrivateKeyExporter::suggestedFileName(const SSHKeyRecord& key) {
  std::string name;
  for (const std::string& character : Text::characters(Text::lowercased(key.name))) {
    const char32_t scalar = Text::firstScalar(character);
    const bool keep = Text::hasProperty(scalar, Text::ScalarProperty::letter) ||
                      Text::hasProperty(scalar, Text::ScalarProperty::numeric);
    // Tests the first scalar but keeps the whole character, so combining marks stay with their
    // letter. "Work Laptop (2024)" gives "work_laptop__2024_" here, and the trim below drops the
    // last "_".
    name += keep ? character : "_";
  }
  const std::size_t first = name.find_first_not_of('_');
  name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of('_') - first + 1);
  const std::string base = "id_" + std::string(rawValue(key.keyType));
  return name.empty() ? base : base + "_" + name;
}

}  // namespace cvl
