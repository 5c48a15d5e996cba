#include "CVLSSH/SecurityKey/CBOR.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "CVLBase/Core/HashCombine.h"
#include "CVLBase/Text/Text.h"

namespace cvl {

struct CBOR::Node {
  Kind kind = Kind::null;
  std::uint64_t number = 0;
  bool flag = false;
  Bytes bytes{};
  std::string text{};
  Array array{};
  Map map{};
};

namespace {

const std::string& caseText(CBOR::DecodeError::Case value) {
  static const std::string texts[] = {"unsupported", "truncated", "tooDeep", "invalidText", "trailingBytes"};
  return texts[static_cast<int>(value)];
}

}  // namespace

CBOR::DecodeError::DecodeError(Case value, std::uint8_t refused)
    : Error("CBOR.DecodeError." + caseText(value) +
            (value == Case::unsupported ? std::string(" ").append(std::to_string(refused)) : std::string())),
      case_(value),
      refused_(refused) {}

CBOR::CBOR() {
  static const auto nullNode = std::make_shared<const Node>();
  node_ = nullNode;
}

CBOR CBOR::makeUnsigned(std::uint64_t value) {
  return CBOR(std::make_shared<const Node>(Node{.kind = Kind::unsignedInteger, .number = value}));
}

CBOR CBOR::makeNegative(std::uint64_t n) {
  return CBOR(std::make_shared<const Node>(Node{.kind = Kind::negativeInteger, .number = n}));
}

CBOR CBOR::makeBytes(Bytes value) {
  return CBOR(std::make_shared<const Node>(Node{.kind = Kind::bytes, .bytes = std::move(value)}));
}

CBOR CBOR::makeText(std::string value) {
  return CBOR(std::make_shared<const Node>(Node{.kind = Kind::text, .text = std::move(value)}));
}

CBOR CBOR::makeArray(Array value) {
  return CBOR(std::make_shared<const Node>(Node{.kind = Kind::array, .array = std::move(value)}));
}

CBOR CBOR::makeMap(Map value) {
  return CBOR(std::make_shared<const Node>(Node{.kind = Kind::map, .map = std::move(value)}));
}

CBOR CBOR::makeBool(bool value) {
  return CBOR(std::make_shared<const Node>(Node{.kind = Kind::boolean, .flag = value}));
}

CBOR CBOR::integer(std::int64_t value) {
  return value >= 0 ? makeUnsigned(static_cast<std::uint64_t>(value))
                    : makeNegative(~static_cast<std::uint64_t>(value));
}

CBOR::Kind CBOR::kind() const { return node_->kind; }

std::optional<std::int64_t> CBOR::intValue() const {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (node_->kind == Kind::unsignedInteger && node_->number <= largest) {
    return static_cast<std::int64_t>(node_->number);
  }
  if (node_->kind == Kind::negativeInteger && node_->number <= largest - 1) {
    return -1 - static_cast<std::int64_t>(node_->number);
  }
  return std::nullopt;
}

const Bytes* CBOR::bytesValue() const { return node_->kind == Kind::bytes ? &node_->bytes : nullptr; }
const std::string* CBOR::textValue() const { return node_->kind == Kind::text ? &node_->text : nullptr; }
std::optional<bool> CBOR::boolValue() const {
  return node_->kind == Kind::boolean ? std::optional<bool>(node_->flag) : std::nullopt;
}
const CBOR::Array* CBOR::arrayValue() const { return node_->kind == Kind::array ? &node_->array : nullptr; }
const CBOR::Map* CBOR::mapValue() const { return node_->kind == Kind::map ? &node_->map : nullptr; }

const CBOR* CBOR::member(std::int64_t key) const {
  if (node_->kind != Kind::map) return nullptr;
  auto found = node_->map.find(integer(key));
  return found == node_->map.end() ? nullptr : &found->second;
}

const CBOR* CBOR::member(std::string_view key) const {
  if (node_->kind != Kind::map) return nullptr;
  auto found = node_->map.find(makeText(std::string(key)));
  return found == node_->map.end() ? nullptr : &found->second;
}

bool CBOR::operator==(const CBOR& other) const {
  if (node_ == other.node_) return true;
  const Node& a = *node_;
  const Node& b = *other.node_;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::unsignedInteger:
    case Kind::negativeInteger:
      return a.number == b.number;
    case Kind::bytes:
      return a.bytes == b.bytes;
    case Kind::text:
      return a.text == b.text;
    case Kind::array:
      return a.array == b.array;
    case Kind::map:
      return a.map == b.map;
    case Kind::boolean:
      return a.flag == b.flag;
    case Kind::null:
      return true;
  }
  return false;
}

std::size_t CBOR::Hash::operator()(const CBOR& value) const {
  const Node& node = *value.node_;
  std::size_t seed = static_cast<std::size_t>(node.kind);
  switch (node.kind) {
    case Kind::unsignedInteger:
    case Kind::negativeInteger:
      hashCombine(seed, node.number);
      break;
    case Kind::bytes:
      hashCombine(seed,
                  std::string_view(reinterpret_cast<const char*>(node.bytes.data()), node.bytes.size()));
      break;
    case Kind::text:
      hashCombine(seed, node.text);
      break;
    case Kind::array:
      for (const auto& element : node.array) hashCombine(seed, (*this)(element));
      break;
    case Kind::map: {
      // A sum of per-entry hashes does not depend on the order of the entries.
      std::size_t entries = 0;
      for (const auto& [key, element] : node.map) {
        std::size_t entry = (*this)(key);
        hashCombine(entry, (*this)(element));
        entries += entry;
      }
      hashCombine(seed, entries);
      break;
    }
    case Kind::boolean:
      hashCombine(seed, node.flag);
      break;
    case Kind::null:
      break;
  }
  return seed;
}

void CBOR::writeHead(Bytes& out, std::uint8_t majorType, std::uint64_t argument) {
  const auto initial = static_cast<std::uint8_t>(majorType << 5);
  int width = 0;
  if (argument < 24) {
    out.push_back(static_cast<std::uint8_t>(initial | argument));
    return;
  } else if (argument <= 0xFF) {
    out.push_back(initial | 24);
    width = 1;
  } else if (argument <= 0xFFFF) {
    out.push_back(initial | 25);
    width = 2;
  } else if (argument <= 0xFFFFFFFF) {
    out.push_back(initial | 26);
    width = 4;
  } else {
    out.push_back(initial | 27);
    width = 8;
  }
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(argument >> shift));
  }
}

void CBOR::write(Bytes& out) const {
  const Node& node = *node_;
  switch (node.kind) {
    case Kind::unsignedInteger:
      writeHead(out, 0, node.number);
      return;
    case Kind::negativeInteger:
      writeHead(out, 1, node.number);
      return;
    case Kind::bytes:
      writeHead(out, 2, node.bytes.size());
      appendBytes(out, node.bytes);
      return;
    case Kind::text:
      writeHead(out, 3, node.text.size());
      out.insert(out.end(), node.text.begin(), node.text.end());
      return;
    case Kind::array:
      writeHead(out, 4, node.array.size());
      for (const auto& element : node.array) element.write(out);
      return;
    case Kind::map: {
      writeHead(out, 5, node.map.size());
      std::vector<std::pair<Bytes, const CBOR*>> entries;
      entries.reserve(node.map.size());
      for (const auto& [key, element] : node.map) entries.emplace_back(key.encoded(), &element);
      // Canonical CTAP2 order: shorter encoded keys first, then bytewise.
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
        return a.first < b.first;
      });
      for (const auto& [key, element] : entries) {
        appendBytes(out, key);
        element->write(out);
      }
      return;
    }
    case Kind::boolean:
      out.push_back(node.flag ? 0xF5 : 0xF4);
      return;
    case Kind::null:
      out.push_back(0xF6);
      return;
  }
}

Bytes CBOR::encoded() const {
  Bytes out;
  write(out);
  return out;
}

CBOR CBOR::decode(ByteView input) {
  CBORReader reader{Bytes(input.begin(), input.end())};
  CBOR value = reader.readItem(0);
  if (static_cast<std::size_t>(reader.position) < reader.bytes.size()) throw DecodeError::trailingBytes();
  return value;
}

std::pair<CBOR, std::size_t> CBOR::decodePrefix(ByteView input) {
  CBORReader reader{Bytes(input.begin(), input.end())};
  CBOR value = reader.readItem(0);
  return {std::move(value), static_cast<std::size_t>(reader.position)};
}

std::uint8_t CBORReader::next() {
  if (remaining() == 0) throw CBOR::DecodeError::truncated();
  return bytes[static_cast<std::size_t>(position++)];
}

std::uint64_t CBORReader::readArgument(std::uint8_t additionalInformation) {
  if (additionalInformation < 24) return additionalInformation;
  if (additionalInformation > 27) throw CBOR::DecodeError::unsupported(additionalInformation);
  const int width = 1 << (additionalInformation - 24);
  std::uint64_t argument = 0;
  for (int i = 0; i < width; ++i) argument = (argument << 8) | next();
  return argument;
}

Bytes CBORReader::readBytes(std::uint64_t count) {
  if (count > remaining()) throw CBOR::DecodeError::truncated();
  const auto start = bytes.begin() + position;
  Bytes out(start, start + static_cast<std::ptrdiff_t>(count));
  position += static_cast<std::int64_t>(count);
  return out;
}

CBOR CBORReader::readItem(int depth) {
  if (depth > maximumDepth) throw CBOR::DecodeError::tooDeep();
  const std::uint8_t initial = next();
  const auto major = static_cast<std::uint8_t>(initial >> 5);
  const auto ai = static_cast<std::uint8_t>(initial & 0x1F);
  if (major == 6) throw CBOR::DecodeError::unsupported(initial);
  if (major == 7) {
    switch (ai) {
      case 20:
        return CBOR::makeBool(false);
      case 21:
        return CBOR::makeBool(true);
      case 22:
      case 23:
        return CBOR::null();
      default:
        throw CBOR::DecodeError::unsupported(initial);
    }
  }
  const std::uint64_t argument = readArgument(ai);
  switch (major) {
    case 0:
      return CBOR::makeUnsigned(argument);
    case 1:
      return CBOR::makeNegative(argument);
    case 2:
      return CBOR::makeBytes(readBytes(argument));
    case 3: {
      Bytes text = readBytes(argument);
      if (!Text::isValidUTF8(text)) throw CBOR::DecodeError::invalidText();
      return CBOR::makeText(stringFromBytes(text));
    }
    case 4: {
      if (argument > remaining()) throw CBOR::DecodeError::truncated();
      CBOR::Array elements;
      for (std::uint64_t i = 0; i < argument; ++i) elements.push_back(readItem(depth + 1));
      return CBOR::makeArray(std::move(elements));
    }
    default: {
      if (argument > remaining()) throw CBOR::DecodeError::truncated();
      CBOR::Map entries;
      for (std::uint64_t i = 0; i < argument; ++i) {
        CBOR key = readItem(depth + 1);
        CBOR value = readItem(depth + 1);
        entries.insert_or_assign(std::move(key), std::move(value));
      }
      return CBOR::makeMap(std::move(entries));
    }
  }
}

}  // namespace cvl
