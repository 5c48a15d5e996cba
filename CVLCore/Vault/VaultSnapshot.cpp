/*
 * Converts a vault snapshot to JSON bytes and back, and answers which secrets and how many records
 * it holds. decode works in a fixed order: parse, read the schema version, compare it, decode the
 * body, then validate against the limits. The helpers signal a wrong shape with Malformed, which
 * decode translates into a VaultImportError. Dates are written and read as seconds from the same
 * reference date, so both directions must change together.
 */
#include "CVLCore/Vault/VaultSnapshot.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Network/OutsideJSON.h"
#include "CVLCore/Vault/VaultImportError.h"

namespace cvl {

namespace {

template <class T>
nlohmann::json recordArray(const std::vector<T>& records) {
  // Starting from an explicit array makes an empty list come out as [] and not as null. required
  // treats null as a missing key, so a null list would make the snapshot unreadable.
  auto array = nlohmann::json::array();
  for (const auto& record : records) array.push_back(cvl::encodeJSON(record));
  return array;
}

nlohmann::json secretArray(const std::vector<ExportedSecret>& secrets) {
  auto array = nlohmann::json::array();
  for (const auto& secret : secrets) {
    // Each inner pair starts with a string, so nlohmann::json builds an object from the braces and
    // not an array of arrays. The bytes go through base64 because JSON strings can only hold text.
    array.push_back({{"data", base64Encode(secret.data.view())},
                     {"reference", secret.reference},
                     {"synchronizable", secret.synchronizable},
                     {"thisDeviceOnly", secret.thisDeviceOnly}});
  }
  return array;
}

// Any failure of the document's shape; decode turns it into malformedPayload.
struct Malformed : std::exception {};

// A key that is absent and a key set to null both give nullptr. The returned pointer points into
// the document and is valid only while that lives unchanged.
const nlohmann::json* present(const nlohmann::json& document, const char* key) {
  auto found = document.find(key);
  return found == document.end() || found->is_null() ? nullptr : &*found;
}

const nlohmann::json& required(const nlohmann::json& document, const char* key) {
  auto value = present(document, key);
  if (!value) throw Malformed();
  return *value;
}

// A null pointer stands for an absent list and gives an empty vector, but a value that is present
// must be an array. One element that cannot be decoded fails the whole list, because the exception
// is not caught here.
template <class T>
std::vector<T> recordList(const nlohmann::json* array) {
  std::vector<T> records;
  if (!array) return records;
  if (!array->is_array()) throw Malformed();
  records.reserve(array->size());
  for (const auto& element : *array) records.push_back(decodeJSON<T>(element));
  return records;
}

template <class T>
std::vector<T> requiredList(const nlohmann::json& document, const char* key) {
  return recordList<T>(&required(document, key));
}

// Without "portForwards" the result is an empty list; with "portForwards": 5 it is Malformed.
template <class T>
std::vector<T> optionalList(const nlohmann::json& document, const char* key) {
  return recordList<T>(present(document, key));
}

// The caller passes the type check that fits T. Checking before get_ref turns a mismatch into
// Malformed, and the reference returned points into the document.
template <class T>
const T& typed(const nlohmann::json& value, bool matches) {
  if (!matches) throw Malformed();
  return value.get_ref<const T&>();
}

ExportedSecret decodeSecret(const nlohmann::json& element) {
  if (!element.is_object()) throw Malformed();
  const auto& data = required(element, "data");
  auto bytes = base64Decode(typed<std::string>(data, data.is_string()));
  if (!bytes) throw Malformed();
  const auto& reference = required(element, "reference");
  const auto& synchronizable = required(element, "synchronizable");
  const auto& thisDeviceOnly = required(element, "thisDeviceOnly");
  return {typed<std::string>(reference, reference.is_string()), SecretBytes::adopt(*bytes),
          typed<bool>(synchronizable, synchronizable.is_boolean()),
          typed<bool>(thisDeviceOnly, thisDeviceOnly.is_boolean())};
}

VaultSnapshot decodeDocument(const nlohmann::json& document, std::int64_t schemaVersion) {
  VaultSnapshot snapshot;
  snapshot.schemaVersion = schemaVersion;
  const auto& exportedAt = required(document, "exportedAt");
  if (!exportedAt.is_number()) throw Malformed();
  // Whole and fractional numbers are both accepted. The count starts at 1 January 2001 UTC, so
  // 86400 is midnight on 2 January 2001.
  snapshot.exportedAt = DateCoding::fromSecondsSinceReferenceDate(exportedAt.get<double>());
  snapshot.hosts = requiredList<SSHHost>(document, "hosts");
  snapshot.groups = requiredList<HostGroup>(document, "groups");
  snapshot.tags = requiredList<Tag>(document, "tags");
  snapshot.identities = requiredList<Identity>(document, "identities");
  snapshot.keys = requiredList<SSHKeyRecord>(document, "keys");
  snapshot.knownHosts = requiredList<KnownHost>(document, "knownHosts");
  snapshot.snippets = requiredList<Snippet>(document, "snippets");
  snapshot.customThemes = requiredList<CustomTheme>(document, "customThemes");
  // Settings may be absent, which matches encodeJSON leaving the key out when there are none.
  if (auto settings = present(document, "settings")) snapshot.settings = decodeJSON<AppSettings>(*settings);
  snapshot.portForwards = optionalList<PortForwardRule>(document, "portForwards");
  snapshot.hostAuthorities = optionalList<HostKeyAuthority>(document, "hostAuthorities");
  snapshot.cloudAccounts = optionalList<CloudAccount>(document, "cloudAccounts");
  snapshot.cloudHostLinks = optionalList<CloudHostLink>(document, "cloudHostLinks");
  // The secrets array is mandatory even when there is nothing in it; a snapshot without secrets
  // carries [].
  const auto& secrets = required(document, "secrets");
  if (!secrets.is_array()) throw Malformed();
  for (const auto& element : secrets) snapshot.secrets.push_back(decodeSecret(element));
  return snapshot;
}

// The schema probe: the top-level object's "schemaVersion" as a signed 64-bit integer.
std::int64_t probeSchemaVersion(const nlohmann::json& document) {
  if (!document.is_object()) throw Malformed();
  auto version = document.find("schemaVersion");
  // is_number_integer accepts signed and unsigned integers but not floating-point ones, so 3
  // passes and 3.0 is refused.
  if (version == document.end() || !version->is_number_integer()) throw Malformed();
  // The parser stores non-negative integers as unsigned. Without this check 9223372036854775808
  // would turn into a negative version in the conversion below.
  if (version->is_number_unsigned() &&
      version->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw Malformed();
  }
  return version->get<std::int64_t>();
}

}  // namespace

SecretBytes VaultSnapshot::encodeJSON() const {
  nlohmann::json document = {
      {"schemaVersion", schemaVersion},
      {"exportedAt", RecordCoding::jsonValue(exportedAt, JSONDateForm::secondsSince2001)},
      {"hosts", recordArray(hosts)},
      {"groups", recordArray(groups)},
      {"tags", recordArray(tags)},
      {"identities", recordArray(identities)},
      {"keys", recordArray(keys)},
      {"knownHosts", recordArray(knownHosts)},
      {"snippets", recordArray(snippets)},
      {"customThemes", recordArray(customThemes)},
      {"portForwards", recordArray(portForwards)},
      {"hostAuthorities", recordArray(hostAuthorities)},
      {"cloudAccounts", recordArray(cloudAccounts)},
      {"cloudHostLinks", recordArray(cloudHostLinks)},
      {"secrets", secretArray(secrets)},
  };
  // The cvl:: prefix is needed because the plain name would find this member function, which takes
  // no argument.
  if (settings) document["settings"] = cvl::encodeJSON(*settings);
  auto text = RecordCoding::jsonText(document);
  SecretBytes bytes(text);
  // The serialised text contains the secrets in base64, so it is overwritten once the SecretBytes
  // has been built from it. The order matters, as wiping first would leave only zeros to take
  // over.
  secureZero(text.data(), text.size());
  return bytes;
}

VaultSnapshot VaultSnapshot::decode(ByteView bytes, const VaultSnapshotLimits& limits) {
  auto document = OutsideJSON::parse(bytes);
  std::int64_t version = 0;
  try {
    if (document.is_discarded()) throw Malformed();
    version = probeSchemaVersion(document);
  } catch (const Malformed&) {
    throw VaultImportError::malformedPayload();
  }
  // The version is compared before the body is decoded, so a document of another schema that also
  // lacks "hosts" is reported as an unsupported version and not as malformed.
  if (version != currentSchemaVersion) throw VaultImportError::unsupportedSchemaVersion(version);
  VaultSnapshot snapshot;
  try {
    snapshot = decodeDocument(document, version);
  } catch (const std::exception&) {
    // A missing key, a wrong type or a record its type cannot read; the detail is dropped.
    throw VaultImportError::malformedPayload();
  }
  // Validation runs outside the try block, so its errors reach the caller as they are and are not
  // turned into malformedPayload.
  snapshot.validate(limits);
  return snapshot;
}

// The references come out grouped by kind: host passwords, proxy passwords, identities, keys,
// settings, cloud accounts. Duplicates are kept, so a reference shared by two hosts appears twice.
std::vector<SyncSecretRef> VaultSnapshot::secretReferences() const {
  std::vector<SyncSecretRef> references;
  for (const auto& host : hosts)
    if (host.passwordSecretRef) references.push_back({*host.passwordSecretRef, false});
  for (const auto& host : hosts)
    if (host.proxyPasswordSecretRef) references.push_back({*host.proxyPasswordSecretRef, false});
  auto append = [&](std::vector<SyncSecretRef> more) {
    references.insert(references.end(), more.begin(), more.end());
  };
  for (const auto& identity : identities) append(SyncSecretRef::references(identity));
  // Keys in the Secure Enclave are passed over, since their private part cannot be taken out of
  // it.
  for (const auto& key : keys)
    if (!key.isInSecureEnclave()) append(SyncSecretRef::references(key));
  if (settings) append(SyncSecretRef::references(*settings));
  for (const auto& account : cloudAccounts) append(SyncSecretRef::references(account));
  return references;
}

// Settings count as one record and secrets are not counted: 3 hosts, 1 tag and settings give 5,
// however many secrets there are.
std::size_t VaultSnapshot::recordCount() const {
  return hosts.size() + groups.size() + tags.size() + identities.size() + keys.size() + knownHosts.size() +
         snippets.size() + customThemes.size() + portForwards.size() + hostAuthorities.size() +
         cloudAccounts.size() + cloudHostLinks.size() + (settings ? 1 : 0);
}

}  // namespace cvl
