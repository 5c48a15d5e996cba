#include "CVLSync/Vault/VaultLayout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Core/RawValueEnum.h"
#include "CVLCore/Network/OutsideJSON.h"
#include "CVLCrypto/Platform/HMAC.h"
#include "CVLCrypto/Platform/SecureRandom.h"
#include "CVLSync/Providers/SyncProvider.h"

namespace cvl {

namespace {

using json = nlohmann::json;

constexpr std::string_view keyringMACLabel = "CorvelSSH keyring mac v1";
static_assert(keyringMACLabel.size() == 24);

void appendBigEndian(Bytes& to, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    to.push_back(static_cast<std::uint8_t>(value >> shift));
}

const json& member(const json& object, const char* key) {
  if (!object.is_object()) throw VaultFormatError("object expected");
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) throw VaultFormatError(std::string("missing ") + key);
  return *found;
}

const json* optionalMember(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string stringValue(const json& value) {
  if (!value.is_string()) throw VaultFormatError("string expected");
  return value.get<std::string>();
}

std::uint64_t unsignedValue(const json& value, std::uint64_t limit) {
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
    throw VaultFormatError("unsigned number expected");
  auto number = value.get<std::uint64_t>();
  if (number > limit) throw VaultFormatError("number out of range");
  return number;
}

std::int64_t signedValue(const json& value) {
  if (!value.is_number_integer()) throw VaultFormatError("integer expected");
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
    throw VaultFormatError("number out of range");
  return value.get<std::int64_t>();
}

bool boolValue(const json& value) {
  if (!value.is_boolean()) throw VaultFormatError("boolean expected");
  return value.get<bool>();
}

Bytes bytesValue(const json& value) {
  auto decoded = base64Decode(stringValue(value));
  if (!decoded) throw VaultFormatError("base64 expected");
  return std::move(*decoded);
}

UUID uuidValue(const json& value) {
  auto id = UUID::fromString(stringValue(value));
  if (!id) throw VaultFormatError("UUID expected");
  return *id;
}

Date dateValue(const json& value) {
  if (!value.is_number()) throw VaultFormatError("date expected");
  return DateCoding::fromSecondsSinceReferenceDate(value.get<double>());
}

json dateJSON(Date date) { return DateCoding::secondsSinceReferenceDate(date); }

const json& arrayMember(const json& object, const char* key) {
  const auto& value = member(object, key);
  if (!value.is_array()) throw VaultFormatError(std::string("array expected for ") + key);
  return value;
}

json wrappedJSON(const KeyWrap::Wrapped& wrapped) {
  return {{"ephemeralPublicKey", base64Encode(wrapped.ephemeralPublicKey)},
          {"generation", wrapped.generation},
          {"sealed", base64Encode(wrapped.sealed)}};
}

KeyWrap::Wrapped wrappedFromJSON(const json& value) {
  return {static_cast<std::uint32_t>(unsignedValue(member(value, "generation"), UINT32_MAX)),
          bytesValue(member(value, "ephemeralPublicKey")), bytesValue(member(value, "sealed"))};
}

json deviceJSON(const SyncDevice& device) {
  json value = {{"addedAt", dateJSON(device.addedAt)},
                {"id", device.id.uuidString()},
                {"lastSyncAt", dateJSON(device.lastSyncAt)},
                {"name", device.name},
                {"platform", device.platform}};
  if (device.revokedAt) value["revokedAt"] = dateJSON(*device.revokedAt);
  return value;
}

SyncDevice deviceFromJSON(const json& value) {
  SyncDevice device;
  device.id = uuidValue(member(value, "id"));
  device.name = stringValue(member(value, "name"));
  device.platform = stringValue(member(value, "platform"));
  device.addedAt = dateValue(member(value, "addedAt"));
  device.lastSyncAt = dateValue(member(value, "lastSyncAt"));
  if (auto revoked = optionalMember(value, "revokedAt")) device.revokedAt = dateValue(*revoked);
  return device;
}

ForeignIndexEntry entryFromJSON(const json& value) {
  // Built in one go: a default UUID draws random bytes, and an index holds many entries.
  return {stringValue(member(value, "name")),
          stringValue(member(value, "kind")),
          uuidValue(member(value, "id")),
          unsignedValue(member(value, "version"), UINT64_MAX),
          dateValue(member(value, "updatedAt")),
          uuidValue(member(value, "device")),
          boolValue(member(value, "deleted"))};
}

// The fields an index entry of either sort writes.
struct EntryFields {
  const std::string& name;
  const UUID& id;
  std::uint64_t version;
  Date updatedAt;
  const UUID& device;
  bool deleted;
};

// A number as the document dump writes it.
void appendJSONNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> buffer{};
  auto* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

// The id's upper-case text, as UUID::uuidString gives it.
void appendUUID(std::string& out, const UUID& id) {
  constexpr char digits[] = "0123456789ABCDEF";
  const auto& bytes = id.bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
}

// Padded standard base64, as base64Encode gives it.
void appendBase64(std::string& out, ByteView bytes) {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* to = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    *to++ = alphabet[n >> 18 & 63];
    *to++ = alphabet[n >> 12 & 63];
    *to++ = alphabet[n >> 6 & 63];
    *to++ = alphabet[n & 63];
  }
  if (auto rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(bytes[i]) << 16 | (rest == 2 ? std::uint32_t(bytes[i + 1]) << 8 : 0);
    *to++ = alphabet[n >> 18 & 63];
    *to++ = alphabet[n >> 12 & 63];
    *to++ = rest == 2 ? alphabet[n >> 6 & 63] : '=';
    *to++ = '=';
  }
}

// A JSON string as the document dump writes it; text that needs no escaping goes as it is.
void appendJSONString(std::string& out, std::string_view text) {
  bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    out += json(std::string(text)).dump();
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// Reads documents in exactly the compact sorted form the encoders write, without the general
// parser, which is slow on an index of many entries. Any step that meets something else gives
// up (none), and the caller falls back to the general path, valid input or not.
class CompactReader {
 public:
  explicit CompactReader(ByteView data) : text_(reinterpret_cast<const char*>(data.data()), data.size()) {}

  bool atEnd() const { return text_.empty(); }

  bool literal(std::string_view expected) {
    if (!text_.starts_with(expected)) return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  std::optional<std::uint64_t> unsignedNumber(std::uint64_t limit) {
    auto digits = digitCount(0);
    if (digits == 0 || (digits > 1 && text_[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text_.data(), text_.data() + digits, value);
    if (error != std::errc() || value > limit) return std::nullopt;
    text_.remove_prefix(digits);
    return value;
  }

  // A JSON number token as a double, rounded as the general parser rounds it.
  std::optional<double> number() {
    std::size_t at = text_.starts_with('-') ? 1 : 0;
    auto integer = digitCount(at);
    if (integer == 0 || (integer > 1 && text_[at] == '0')) return std::nullopt;
    at += integer;
    if (at < text_.size() && text_[at] == '.') {
      auto fraction = digitCount(at + 1);
      if (fraction == 0) return std::nullopt;
      at += 1 + fraction;
    }
    if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
      ++at;
      if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
      auto exponent = digitCount(at);
      if (exponent == 0) return std::nullopt;
      at += exponent;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text_.data(), text_.data() + at, value);
    if (error != std::errc() || end != text_.data() + at) return std::nullopt;
    text_.remove_prefix(at);
    return value;
  }

  std::optional<bool> boolean() {
    if (literal("true")) return true;
    if (literal("false")) return false;
    return std::nullopt;
  }

  // Plain text as it stands; text with escapes or beyond ASCII goes through the general parser.
  std::optional<std::string> string() {
    if (!text_.starts_with('"')) return std::nullopt;
    bool plain = true;
    std::size_t at = 1;
    for (; at < text_.size() && text_[at] != '"'; ++at) {
      auto byte = static_cast<unsigned char>(text_[at]);
      if (byte < 0x20 || byte >= 0x7f || byte == '\\') plain = false;
      if (byte == '\\') ++at;
    }
    if (at >= text_.size()) return std::nullopt;
    auto token = text_.substr(0, at + 1);
    text_.remove_prefix(at + 1);
    if (plain) return std::string(token.substr(1, token.size() - 2));
    auto parsed = json::parse(token.begin(), token.end(), nullptr, false);
    if (!parsed.is_string()) return std::nullopt;
    return parsed.get<std::string>();
  }

  std::optional<UUID> uuid() {
    auto text = string();
    return text ? UUID::fromString(*text) : std::nullopt;
  }

  std::optional<Date> date() {
    auto seconds = number();
    if (!seconds) return std::nullopt;
    return DateCoding::fromSecondsSinceReferenceDate(*seconds);
  }

  std::optional<Bytes> base64() {
    auto text = string();
    return text ? base64Decode(*text) : std::nullopt;
  }

  // Runs `element` for each member of the array that starts here; false when any fails.
  template <class Element>
  bool array(Element element) {
    if (!literal("[")) return false;
    if (literal("]")) return true;
    do {
      if (!element()) return false;
    } while (literal(","));
    return literal("]");
  }

 private:
  std::size_t digitCount(std::size_t from) const {
    std::size_t end = from;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    return end - from;
  }

  std::string_view text_;
};

std::optional<IndexEnvelope> decodeCompactEnvelope(ByteView data) {
  CompactReader in(data);
  IndexEnvelope envelope;
  if (!in.literal("{\"format\":")) return std::nullopt;
  auto format = in.unsignedNumber(std::uint64_t(INT64_MAX));
  if (!format || !in.literal(",\"generation\":")) return std::nullopt;
  auto generation = in.unsignedNumber(UINT32_MAX);
  if (!generation || !in.literal(",\"sealed\":")) return std::nullopt;
  auto sealed = in.base64();
  if (!sealed || !in.literal(",\"vaultID\":")) return std::nullopt;
  auto vaultID = in.string();
  if (!vaultID || !in.literal("}") || !in.atEnd()) return std::nullopt;
  return IndexEnvelope{static_cast<std::int64_t>(*format), std::move(*vaultID),
                       static_cast<std::uint32_t>(*generation), std::move(*sealed)};
}

std::optional<SyncDevice> compactDevice(CompactReader& in) {
  std::optional<UUID> id;
  std::optional<std::string> name, platform;
  std::optional<Date> addedAt, lastSyncAt, revokedAt;
  if (!in.literal("{\"addedAt\":") || !(addedAt = in.date()) || !in.literal(",\"id\":") || !(id = in.uuid()) ||
      !in.literal(",\"lastSyncAt\":") || !(lastSyncAt = in.date()) || !in.literal(",\"name\":") ||
      !(name = in.string()) || !in.literal(",\"platform\":") || !(platform = in.string()))
    return std::nullopt;
  if (in.literal(",\"revokedAt\":") && !(revokedAt = in.date())) return std::nullopt;
  if (!in.literal("}")) return std::nullopt;
  return SyncDevice{*id, std::move(*name), std::move(*platform), *addedAt, *lastSyncAt, revokedAt};
}

std::optional<ForeignIndexEntry> compactEntry(CompactReader& in) {
  std::optional<bool> deleted;
  std::optional<UUID> device, id;
  std::optional<std::string> kind, name;
  std::optional<Date> updatedAt;
  std::optional<std::uint64_t> version;
  if (!in.literal("{\"deleted\":") || !(deleted = in.boolean()) || !in.literal(",\"device\":") ||
      !(device = in.uuid()) || !in.literal(",\"id\":") || !(id = in.uuid()) || !in.literal(",\"kind\":") ||
      !(kind = in.string()) || !in.literal(",\"name\":") || !(name = in.string()) ||
      !in.literal(",\"updatedAt\":") || !(updatedAt = in.date()) || !in.literal(",\"version\":") ||
      !(version = in.unsignedNumber(UINT64_MAX)) || !in.literal("}"))
    return std::nullopt;
  return ForeignIndexEntry{std::move(*name), std::move(*kind), *id, *version, *updatedAt, *device, *deleted};
}

void addEntry(IndexBody& body, ForeignIndexEntry entry) {
  if (auto kind = fromRawValue<SyncRecordKind>(entry.kind)) {
    body.entries.push_back(
        {std::move(entry.name), *kind, entry.id, entry.version, entry.updatedAt, entry.device, entry.deleted});
  } else {
    body.foreignEntries.push_back(std::move(entry));
  }
}

std::optional<IndexBody> decodeCompactBody(ByteView data) {
  CompactReader in(data);
  IndexBody body;
  std::optional<std::uint64_t> counter, generation;
  std::optional<std::string> vaultID;
  std::optional<Date> writtenAt;
  std::optional<UUID> writtenBy;
  if (!in.literal("{\"counter\":") || !(counter = in.unsignedNumber(UINT64_MAX)) ||
      !in.literal(",\"devices\":"))
    return std::nullopt;
  bool devices = in.array([&] {
    auto device = compactDevice(in);
    if (device) body.devices.push_back(std::move(*device));
    return device.has_value();
  });
  if (!devices || !in.literal(",\"entries\":")) return std::nullopt;
  bool entries = in.array([&] {
    auto entry = compactEntry(in);
    if (entry) addEntry(body, std::move(*entry));
    return entry.has_value();
  });
  if (!entries || !in.literal(",\"generation\":") || !(generation = in.unsignedNumber(UINT32_MAX)) ||
      !in.literal(",\"vaultID\":") || !(vaultID = in.string()) || !in.literal(",\"writtenAt\":") ||
      !(writtenAt = in.date()) || !in.literal(",\"writtenBy\":") || !(writtenBy = in.uuid()) ||
      !in.literal("}") || !in.atEnd())
    return std::nullopt;
  body.counter = *counter;
  body.generation = static_cast<std::uint32_t>(*generation);
  body.vaultID = std::move(*vaultID);
  body.writtenAt = *writtenAt;
  body.writtenBy = *writtenBy;
  return body;
}

}  // namespace

Bytes SyncJSON::encode(const nlohmann::json& document) { return bytesFromString(document.dump()); }

nlohmann::json SyncJSON::decode(ByteView data) {
  auto document = OutsideJSON::parse(data);
  if (document.is_discarded()) throw VaultFormatError("not JSON");
  return document;
}

const std::set<std::string>& reservedBlobNames() {
  static const std::set<std::string> names{"keyring", "index"};
  return names;
}

std::string randomBlobName() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz234567";
  // 32 symbols are exactly 5 bits each, so masking a random byte carries no bias.
  auto random = secureRandomBytes(32);
  std::string name;
  for (auto byte : random) name += alphabet[byte & 31];
  return name;
}

Bytes Keyring::computeMAC(ByteView key) const {
  Bytes message;
  auto item = [&](ByteView bytes) {
    appendBigEndian(message, bytes.size(), 8);
    appendBytes(message, bytes);
  };
  auto number32 = [&](std::uint32_t value) {
    Bytes be;
    appendBigEndian(be, value, 4);
    item(be);
  };
  item(bytesFromString(keyringMACLabel));
  number32(static_cast<std::uint32_t>(format));
  item(bytesFromString(vaultID));
  item(recoveryPublicKey);
  for (const auto& wrapped : keys) {
    number32(wrapped.generation);
    item(wrapped.ephemeralPublicKey);
    item(wrapped.sealed);
  }
  return hmacSHA256(key, message);
}

bool Keyring::verifyMAC(ByteView key) const {
  if (!mac || mac->size() != 32) return false;
  // A format that the MAC input cannot carry never verifies.
  if (format < 0 || format > std::int64_t(UINT32_MAX)) return false;
  auto expected = computeMAC(key);
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < 32; ++i) difference |= static_cast<std::uint8_t>(expected[i] ^ (*mac)[i]);
  return difference == 0;
}

Bytes Keyring::encode() const {
  json wrapped = json::array();
  for (const auto& key : keys) wrapped.push_back(wrappedJSON(key));
  json document = {{"format", format},
                   {"keys", wrapped},
                   {"recoveryPublicKey", base64Encode(recoveryPublicKey)},
                   {"vaultID", vaultID}};
  if (mac) document["mac"] = base64Encode(*mac);
  return SyncJSON::encode(document);
}

Keyring Keyring::decode(ByteView data) {
  auto document = SyncJSON::decode(data);
  Keyring keyring;
  keyring.format = signedValue(member(document, "format"));
  keyring.vaultID = stringValue(member(document, "vaultID"));
  keyring.recoveryPublicKey = bytesValue(member(document, "recoveryPublicKey"));
  for (const auto& value : arrayMember(document, "keys")) keyring.keys.push_back(wrappedFromJSON(value));
  if (auto mac = optionalMember(document, "mac")) keyring.mac = bytesValue(*mac);
  return keyring;
}

Bytes IndexEnvelope::associatedData() const {
  Bytes data = bytesFromString("CVLI");
  appendBigEndian(data, static_cast<std::uint32_t>(format), 4);
  appendBigEndian(data, generation, 4);
  appendBytes(data, bytesFromString(vaultID));
  return data;
}

Bytes IndexEnvelope::encode() const {
  // Written straight out, as the compact sorted-key dump would be: the sealed index is large
  // and base64 needs no escaping.
  std::string out;
  out.reserve((sealed.size() + 2) / 3 * 4 + vaultID.size() + 96);
  out += "{\"format\":";
  out += std::to_string(format);
  out += ",\"generation\":";
  out += std::to_string(generation);
  out += ",\"sealed\":\"";
  appendBase64(out, sealed);
  out += "\",\"vaultID\":";
  appendJSONString(out, vaultID);
  out += '}';
  return bytesFromString(out);
}

IndexEnvelope IndexEnvelope::decode(ByteView data) {
  if (auto compact = decodeCompactEnvelope(data)) return std::move(*compact);
  auto document = SyncJSON::decode(data);
  IndexEnvelope envelope;
  envelope.format = signedValue(member(document, "format"));
  envelope.vaultID = stringValue(member(document, "vaultID"));
  envelope.generation = static_cast<std::uint32_t>(unsignedValue(member(document, "generation"), UINT32_MAX));
  envelope.sealed = bytesValue(member(document, "sealed"));
  return envelope;
}

bool IndexBody::isWellFormed() const {
  // Names are gathered and sorted once, to find a repeated one: an index holds many entries.
  std::vector<std::string_view> names;
  names.reserve(entries.size() + foreignEntries.size());
  auto accept = [&](const std::string& name, std::uint64_t version) {
    if (version > maxRecordVersion || reservedBlobNames().count(name)) return false;
    try {
      RemoteName::validate(name);
    } catch (const SyncProviderError&) {
      return false;
    }
    names.push_back(name);
    return true;
  };
  for (const auto& entry : entries)
    if (!accept(entry.name, entry.version)) return false;
  for (const auto& entry : foreignEntries)
    if (!accept(entry.name, entry.version)) return false;
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

Bytes IndexBody::encode() const {
  // Written straight out, as the compact sorted-key dump of the document would be: an index
  // of many entries is encoded on every pass that changes something.
  struct Named {
    const IndexEntry* known;
    const ForeignIndexEntry* foreign;
    const std::string& name() const { return known ? known->name : foreign->name; }
  };
  std::vector<Named> merged;
  merged.reserve(entries.size() + foreignEntries.size());
  for (const auto& entry : entries) merged.push_back({&entry, nullptr});
  for (const auto& entry : foreignEntries) merged.push_back({nullptr, &entry});
  std::stable_sort(merged.begin(), merged.end(),
                   [](const Named& a, const Named& b) { return a.name() < b.name(); });

  std::string out;
  out.reserve(200 * merged.size() + 256);
  out += "{\"counter\":";
  out += std::to_string(counter);
  out += ",\"devices\":[";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) out += ',';
    out += deviceJSON(devices[i]).dump();
  }
  out += "],\"entries\":[";
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const auto& item = merged[i];
    const auto& common = item.known ? EntryFields{item.known->name, item.known->id, item.known->version,
                                                  item.known->updatedAt, item.known->device, item.known->deleted}
                                    : EntryFields{item.foreign->name, item.foreign->id, item.foreign->version,
                                                  item.foreign->updatedAt, item.foreign->device,
                                                  item.foreign->deleted};
    if (i > 0) out += ',';
    out += common.deleted ? "{\"deleted\":true,\"device\":\"" : "{\"deleted\":false,\"device\":\"";
    appendUUID(out, common.device);
    out += "\",\"id\":\"";
    appendUUID(out, common.id);
    out += "\",\"kind\":";
    appendJSONString(out, item.known ? rawValue(item.known->kind) : std::string_view(item.foreign->kind));
    out += ",\"name\":";
    appendJSONString(out, common.name);
    out += ",\"updatedAt\":";
    appendJSONNumber(out, DateCoding::secondsSinceReferenceDate(common.updatedAt));
    out += ",\"version\":";
    out += std::to_string(common.version);
    out += '}';
  }
  out += "],\"generation\":";
  out += std::to_string(generation);
  out += ",\"vaultID\":";
  appendJSONString(out, vaultID);
  out += ",\"writtenAt\":";
  out += dateJSON(writtenAt).dump();
  out += ",\"writtenBy\":\"";
  out += writtenBy.uuidString();
  out += "\"}";
  return bytesFromString(out);
}

IndexBody IndexBody::decodedForm() const {
  auto stored = [](Date date) {
    return DateCoding::fromSecondsSinceReferenceDate(DateCoding::secondsSinceReferenceDate(date));
  };
  auto byName = [](const auto& a, const auto& b) { return a.name < b.name; };
  IndexBody body = *this;
  body.writtenAt = stored(writtenAt);
  for (auto& device : body.devices) {
    device.addedAt = stored(device.addedAt);
    device.lastSyncAt = stored(device.lastSyncAt);
    if (device.revokedAt) device.revokedAt = stored(*device.revokedAt);
  }
  for (auto& entry : body.entries) entry.updatedAt = stored(entry.updatedAt);
  for (auto& entry : body.foreignEntries) entry.updatedAt = stored(entry.updatedAt);
  std::stable_sort(body.entries.begin(), body.entries.end(), byName);
  std::stable_sort(body.foreignEntries.begin(), body.foreignEntries.end(), byName);
  return body;
}

IndexBody IndexBody::decode(ByteView data) {
  if (auto compact = decodeCompactBody(data)) return std::move(*compact);
  auto document = SyncJSON::decode(data);
  IndexBody body;
  body.vaultID = stringValue(member(document, "vaultID"));
  body.generation = static_cast<std::uint32_t>(unsignedValue(member(document, "generation"), UINT32_MAX));
  body.counter = unsignedValue(member(document, "counter"), UINT64_MAX);
  body.writtenBy = uuidValue(member(document, "writtenBy"));
  body.writtenAt = dateValue(member(document, "writtenAt"));
  for (const auto& value : arrayMember(document, "entries")) {
    addEntry(body, entryFromJSON(value));
  }
  for (const auto& value : arrayMember(document, "devices")) body.devices.push_back(deviceFromJSON(value));
  return body;
}

SecretBytes RecordPayload::encode() const {
  SecretBytes out;
  auto text = [&](std::string_view part) { out.append(bytesFromString(part)); };
  auto secretText = [&](std::string value) {
    out.append(bytesFromString(value));
    secureZero(value.data(), value.size());
  };
  text("{\"body\":\"");
  text(base64Encode(body));
  text("\",\"kind\":");
  text(json(std::string(rawValue(kind))).dump());
  text(",\"secrets\":[");
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    if (i > 0) text(",");
    text("{\"data\":\"");
    secretText(base64Encode(secrets[i].data.view()));
    text("\",\"reference\":");
    text(json(secrets[i].reference).dump());
    text(",\"synchronizable\":");
    text(secrets[i].synchronizable ? "true" : "false");
    text("}");
  }
  text("]}");
  return out;
}

RecordPayload RecordPayload::decode(ByteView data) {
  auto document = SyncJSON::decode(data);
  // The parsed tree holds the secret values as text: wipe them however decoding ends.
  struct Wipe {
    json& document;
    ~Wipe() {
      auto found = document.find("secrets");
      if (found == document.end() || !found->is_array()) return;
      for (auto& secret : *found) {
        if (!secret.is_object()) continue;
        auto value = secret.find("data");
        if (value != secret.end() && value->is_string()) {
          auto& text = value->get_ref<std::string&>();
          secureZero(text.data(), text.size());
        }
      }
    }
  } wipe{document};
  RecordPayload payload;
  auto kind = fromRawValue<SyncRecordKind>(stringValue(member(document, "kind")));
  if (!kind) throw VaultFormatError("unknown kind");
  payload.kind = *kind;
  payload.body = bytesValue(member(document, "body"));
  for (const auto& value : arrayMember(document, "secrets")) {
    Secret secret;
    secret.reference = stringValue(member(value, "reference"));
    auto decoded = bytesValue(member(value, "data"));
    secret.data = SecretBytes::adopt(decoded);
    secret.synchronizable = boolValue(member(value, "synchronizable"));
    payload.secrets.push_back(std::move(secret));
  }
  return payload;
}

std::string recordAssociatedText(std::string_view kind, const UUID& id) {
  return std::string(kind) + ":" + id.uuidString();
}

std::string recordKey(SyncRecordKind kind, const UUID& id) {
  return std::string(rawValue(kind)) + id.uuidString();
}

}  // namespace cvl
