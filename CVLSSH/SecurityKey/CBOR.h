#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"

namespace cvl {

// The subset of CBOR (RFC 8949) that CTAP2 uses. Values are immutable; copies share their
// nested values. The encoder writes the canonical CTAP2 form; the decoder refuses tags,
// floats, indefinite lengths and anything nested deeper than 16 levels.
class CBOR {
 public:
  enum class Kind { unsignedInteger, negativeInteger, bytes, text, array, map, boolean, null };

  struct Hash {
    std::size_t operator()(const CBOR& value) const;
  };
  using Array = std::vector<CBOR>;
  using Map = std::unordered_map<CBOR, CBOR, Hash>;

  class DecodeError;

  // `null`.
  CBOR();
  static CBOR makeUnsigned(std::uint64_t value);
  // The integer -1 - n.
  static CBOR makeNegative(std::uint64_t n);
  static CBOR makeBytes(Bytes value);
  static CBOR makeText(std::string value);
  static CBOR makeArray(Array value);
  static CBOR makeMap(Map value);
  static CBOR makeBool(bool value);
  static CBOR null() { return CBOR(); }
  // `unsigned` i for i >= 0, else `negative` ~i.
  static CBOR integer(std::int64_t value);

  Kind kind() const;
  // -(2^63 - 1) to 2^63 - 1; absent for every other value.
  std::optional<std::int64_t> intValue() const;
  // The payload when the value is of that kind, else null.
  const Bytes* bytesValue() const;
  const std::string* textValue() const;
  std::optional<bool> boolValue() const;
  const Array* arrayValue() const;
  const Map* mapValue() const;
  // Map lookup by integer key (built with integer()) or text key; null when absent.
  const CBOR* member(std::int64_t key) const;
  const CBOR* member(std::string_view key) const;

  Bytes encoded() const;
  void write(Bytes& out) const;
  static void writeHead(Bytes& out, std::uint8_t majorType, std::uint64_t argument);

  // Exactly one item; throws DecodeError.
  static CBOR decode(ByteView input);
  // The first item and the number of bytes it took; what follows is not looked at.
  static std::pair<CBOR, std::size_t> decodePrefix(ByteView input);

  bool operator==(const CBOR& other) const;

 private:
  struct Node;
  explicit CBOR(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

class CBOR::DecodeError : public Error {
 public:
  enum class Case { unsupported, truncated, tooDeep, invalidText, trailingBytes };

  // `refused`: the additional information (28 to 31) or the initial byte that was refused.
  static DecodeError unsupported(std::uint8_t refused) { return {Case::unsupported, refused}; }
  static DecodeError truncated() { return {Case::truncated, 0}; }
  static DecodeError tooDeep() { return {Case::tooDeep, 0}; }
  static DecodeError invalidText() { return {Case::invalidText, 0}; }
  static DecodeError trailingBytes() { return {Case::trailingBytes, 0}; }

  Case errorCase() const { return case_; }
  std::uint8_t refusedByte() const { return refused_; }
  bool operator==(const DecodeError& other) const {
    return case_ == other.case_ && refused_ == other.refused_;
  }

 private:
  DecodeError(Case value, std::uint8_t refused);
  Case case_;
  std::uint8_t refused_;
};

// The decoder's cursor over its own copy of the input.
struct CBORReader {
  static constexpr int maximumDepth = 15;

  Bytes bytes;
  std::int64_t position = 0;

  CBOR readItem(int depth);
  std::uint64_t readArgument(std::uint8_t additionalInformation);
  Bytes readBytes(std::uint64_t count);

 private:
  std::uint64_t remaining() const { return bytes.size() - static_cast<std::uint64_t>(position); }
  std::uint8_t next();
};

}  // namespace cvl
