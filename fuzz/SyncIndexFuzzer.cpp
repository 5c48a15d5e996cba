#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "CVLSync/Vault/VaultLayout.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// The vault's index documents as read from a sync folder: the first byte picks the sealed
// envelope, the index body or the keyring, the rest is the document. The envelope and the body
// are read by a fast path for their compact form before the general JSON parser; whatever is
// read must be read alike from the same document laid out otherwise, which only the general
// parser takes, and must come back from its own encoding.
namespace {

// The same JSON document indented, with its keys sorted; nothing when it is not JSON.
std::optional<Bytes> laidOutOtherwise(ByteView document) {
  const auto parsed = nlohmann::json::parse(document.begin(), document.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  try {
    return bytesFromString(parsed.dump(1, ' ', false, nlohmann::json::error_handler_t::strict));
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

template <class Document>
std::optional<Document> decoded(ByteView bytes) {
  return fuzz::parsedOrNothing([&] { return Document::decode(bytes); });
}

template <class Document, class Same = std::equal_to<>>
void check(ByteView bytes, Same sameAs = {}) {
  const auto document = decoded<Document>(bytes);
  if (!document) return;
  const auto other = laidOutOtherwise(bytes);
  fuzz::require(other.has_value());
  const auto again = decoded<Document>(*other);
  fuzz::require(again && sameAs(*again, *document));
  const auto encoded = decoded<Document>(document->encode());
  fuzz::require(encoded && sameAs(*encoded, *document));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t kind = in.byte();
  const ByteView bytes = in.rest();
  switch (kind % 3) {
    case 0:
      check<IndexEnvelope>(bytes);
      break;
    case 1:
      // Entries come back from an encoding sorted by name.
      check<IndexBody>(
          bytes, [](const IndexBody& a, const IndexBody& b) { return a.decodedForm() == b.decodedForm(); });
      break;
    default:
      check<Keyring>(bytes);
  }
  return 0;
}
