/*
 * Builds the CBOR requests for key information, new credentials and assertions, and turns the
 * replies into typed results. Each request passes through exchange, which sends it over the
 * transport, maps a non-zero status byte to a HardwareKeyError and returns the decoded body. The
 * integer map keys are CTAP2 parameter numbers, so a changed number still compiles but alters what
 * the authenticator reads. The two parse functions then check the authenticator data against the
 * relying party before a result reaches the caller.
 */
#include "CVLSSH/SecurityKey/CTAP2Authenticator.h"

#include <fmt/format.h>

#include <algorithm>

namespace cvl {

namespace {

// Shared by the algorithm list of makeCredential and the credential list of getAssertion, whose
// elements both need the "type" entry. The entries go in after it, so one keyed "type" would
// replace it.
CBOR publicKeyParameter(std::initializer_list<std::pair<CBOR, CBOR>> entries) {
  CBOR::Map map{{CBOR::makeText("type"), CBOR::makeText("public-key")}};
  for (const auto& [key, value] : entries) map.insert_or_assign(key, value);
  return CBOR::makeMap(std::move(map));
}

// Writes the parameter and its protocol number under neighbouring keys: makeCredential passes 8
// and fills 8 and 9, getAssertion passes 6 and fills 6 and 7. Without a parameter neither key is
// written.
void addPINAuthentication(CBOR::Map& request, std::int64_t paramKey,
                          const std::optional<Bytes>& pinUvAuthParam, std::int64_t protocol) {
  if (!pinUvAuthParam) return;
  request.insert_or_assign(CBOR::integer(paramKey), CBOR::makeBytes(*pinUvAuthParam));
  request.insert_or_assign(CBOR::integer(paramKey + 1), CBOR::integer(protocol));
}

}  // namespace

// CTAP2 leaves "clientPin" out when PINs are unsupported and reports false when none is set; both
// give false here.
bool CTAP2Info::isPINSet() const {
  auto found = options.find("clientPin");
  return found != options.end() && found->second;
}

// A missing "makeCredUvNotRqd" counts as false, so a set PIN is then required. With no PIN set the
// option makes no difference.
bool CTAP2Info::needsPINForMakeCredential() const {
  auto notRequired = options.find("makeCredUvNotRqd");
  return isPINSet() && !(notRequired != options.end() && notRequired->second);
}

// An empty list, as getInfo leaves it when the reply has no member 6, gives 1.
std::int64_t CTAP2Info::preferredPINProtocol() const {
  return std::find(pinProtocols.begin(), pinProtocols.end(), 2) != pinProtocols.end() ? 2 : 1;
}

HardwareKeyError CTAP2Authenticator::statusError(std::uint8_t status) {
  switch (status) {
    case 0x26:
      return HardwareKeyError::unavailable("this key type");
    case 0x27:
    case 0x2D:
      return HardwareKeyError::cancelled();
    case 0x2E:
      return HardwareKeyError::wrongDevice();
    case 0x2F:
      return HardwareKeyError::timeout();
    case 0x31:
      // The status byte carries no retry count, so it stays empty here; pinToken catches this case
      // and asks for the count.
      return HardwareKeyError::pinInvalid(std::nullopt);
    case 0x32:
    case 0x34:
      return HardwareKeyError::pinBlocked();
    case 0x35:
      return HardwareKeyError::deviceError("no PIN set");
    case 0x36:
      return HardwareKeyError::pinRequired();
    default:
      return HardwareKeyError::deviceError(fmt::format("CTAP2 error 0x{:02X}", status));
  }
}

CBOR CTAP2Authenticator::exchange(CTAP2Command command, const std::optional<CBOR>& payload) const {
  // Stays empty for a command without parameters such as getInfo, so the transport gets the
  // command byte and no payload.
  Bytes request;
  if (payload) payload->write(request);
  const Bytes reply = transport->send(static_cast<std::uint8_t>(command), request);
  // Must come before the status is read, since reply[0] needs at least one byte.
  if (reply.empty()) throw HardwareKeyError::invalidData("empty CTAP2 reply");
  if (reply[0] != 0) throw statusError(reply[0]);
  // A bare success status has no CBOR item to decode; the empty map lets callers look up members
  // and find them absent.
  if (reply.size() == 1) return CBOR::makeMap({});
  try {
    // The status byte is skipped and the rest must be exactly one item, so trailing bytes also end
    // as invalidData.
    return CBOR::decode(ByteView(reply).subspan(1));
  } catch (const CBOR::DecodeError&) {
    throw HardwareKeyError::invalidData("CTAP2 CBOR");
  }
}

CTAP2Info CTAP2Authenticator::getInfo() const {
  const CBOR reply = exchange(CTAP2Command::getInfo, std::nullopt);
  CTAP2Info info;
  // Members that are absent or of another type are skipped rather than refused, and so are single
  // entries of the wrong type. An incomplete reply therefore gives empty fields, not an error.
  if (const CBOR* options = reply.member(4); options != nullptr && options->mapValue() != nullptr) {
    for (const auto& [key, value] : *options->mapValue()) {
      if (key.textValue() != nullptr && value.boolValue())
        info.options[*key.textValue()] = *value.boolValue();
    }
  }
  if (const CBOR* versions = reply.member(1); versions != nullptr && versions->arrayValue() != nullptr) {
    for (const auto& element : *versions->arrayValue()) {
      if (element.textValue() != nullptr) info.versions.push_back(*element.textValue());
    }
  }
  if (const CBOR* protocols = reply.member(6); protocols != nullptr && protocols->arrayValue() != nullptr) {
    for (const auto& element : *protocols->arrayValue()) {
      if (auto value = element.intValue()) info.pinProtocols.push_back(*value);
    }
  }
  return info;
}

CTAP2Credential CTAP2Authenticator::makeCredential(ByteView clientDataHash, const std::string& rpID,
                                                   ByteView userID, const std::string& userName,
                                                   CTAP2Algorithm algorithm, bool resident,
                                                   const std::optional<Bytes>& pinUvAuthParam,
                                                   std::int64_t pinUvAuthProtocol) const {
  CBOR::Map request{
      {CBOR::integer(1), CBOR::makeBytes(Bytes(clientDataHash.begin(), clientDataHash.end()))},
      {CBOR::integer(2), CBOR::makeMap({{CBOR::makeText("id"), CBOR::makeText(rpID)},
                                        {CBOR::makeText("name"), CBOR::makeText(rpID)}})},
      {CBOR::integer(3),
       CBOR::makeMap({{CBOR::makeText("id"), CBOR::makeBytes(Bytes(userID.begin(), userID.end()))},
                      {CBOR::makeText("name"), CBOR::makeText(userName)},
                      {CBOR::makeText("displayName"), CBOR::makeText(userName)}})},
      {CBOR::integer(4),
       CBOR::makeArray({publicKeyParameter({{CBOR::makeText("alg"), CBOR::integer(rawValue(algorithm))}})})},
  };
  // The "rk" option is sent only to ask for a resident credential; otherwise key 7 is left out
  // altogether.
  if (resident)
    request.insert_or_assign(CBOR::integer(7), CBOR::makeMap({{CBOR::makeText("rk"), CBOR::makeBool(true)}}));
  addPINAuthentication(request, 8, pinUvAuthParam, pinUvAuthProtocol);
  const CBOR reply = exchange(CTAP2Command::makeCredential, CBOR::makeMap(std::move(request)));
  // Member 2 holds the authenticator data as a byte string. The new credential is read from it
  // alone; the other members of the reply are not consulted.
  const CBOR* authData = reply.member(2);
  if (authData == nullptr || authData->bytesValue() == nullptr) {
    throw HardwareKeyError::invalidData("makeCredential authData");
  }
  return CTAP2Credential::parse(*authData->bytesValue(), rpID, algorithm);
}

CTAP2Assertion CTAP2Authenticator::getAssertion(const std::string& rpID, ByteView clientDataHash,
                                                ByteView credentialID, bool userPresence,
                                                const std::optional<Bytes>& pinUvAuthParam,
                                                std::int64_t pinUvAuthProtocol) const {
  CBOR::Map request{
      {CBOR::integer(1), CBOR::makeText(rpID)},
      {CBOR::integer(2), CBOR::makeBytes(Bytes(clientDataHash.begin(), clientDataHash.end()))},
      {CBOR::integer(3),
       CBOR::makeArray({publicKeyParameter(
           {{CBOR::makeText("id"), CBOR::makeBytes(Bytes(credentialID.begin(), credentialID.end()))}})})},
      {CBOR::integer(5), CBOR::makeMap({{CBOR::makeText("up"), CBOR::makeBool(userPresence)}})},
  };
  // Runs before the map is moved into the request, as entries added afterwards would not be sent.
  addPINAuthentication(request, 6, pinUvAuthParam, pinUvAuthProtocol);
  return CTAP2Assertion::parse(exchange(CTAP2Command::getAssertion, CBOR::makeMap(std::move(request))), rpID);
}

}  // namespace cvl
