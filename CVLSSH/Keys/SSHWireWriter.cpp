/*
 * Encodes SSH wire types into either an ordinary or a secret buffer. The templates hold the one
 * encoding of each type and reach the buffer through the put overloads; the public functions only
 * choose the buffer type.
 */
#include "CVLSSH/Keys/SSHWireWriter.h"

namespace cvl {

namespace {

void put(Bytes& to, ByteView bytes) { appendBytes(to, bytes); }
void put(SecretBytes& to, ByteView bytes) { to.append(bytes); }

template <class Buffer>
void uint32To(Buffer& to, std::uint32_t value) {
  const std::uint8_t word[4] = {static_cast<std::uint8_t>(value >> 24),
                                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value)};
  put(to, word);
}

template <class Buffer>
void stringTo(Buffer& to, ByteView bytes) {
  // A size of 2^32 or more would be cut to its low 32 bits here, while put would still write all
  // the bytes.
  uint32To(to, static_cast<std::uint32_t>(bytes.size()));
  put(to, bytes);
}

template <class Buffer>
void mpintTo(Buffer& to, ByteView magnitude) {
  std::size_t first = 0;
  while (first < magnitude.size() && magnitude[first] == 0) ++first;
  const ByteView digits = magnitude.subspan(first);
  // A set top bit would read as a negative number. The magnitude 00 80 loses its zero, gets a pad
  // byte and is written as 00 00 00 02 00 80; 00 00 becomes the length 0 alone.
  const bool pad = !digits.empty() && digits[0] >= 0x80;
  uint32To(to, static_cast<std::uint32_t>(digits.size() + (pad ? 1 : 0)));
  if (pad) {
    const std::uint8_t zero = 0;
    put(to, ByteView(&zero, 1));
  }
  put(to, digits);
}

}  // namespace

void appendSSHUInt32(Bytes& to, std::uint32_t value) { uint32To(to, value); }
void appendSSHUInt32(SecretBytes& to, std::uint32_t value) { uint32To(to, value); }
void appendSSHString(Bytes& to, ByteView bytes) { stringTo(to, bytes); }
void appendSSHString(SecretBytes& to, ByteView bytes) { stringTo(to, bytes); }
void appendSSHString(Bytes& to, std::string_view text) { stringTo(to, textBytes(text)); }
void appendSSHString(SecretBytes& to, std::string_view text) { stringTo(to, textBytes(text)); }
void appendSSHMPInt(Bytes& to, ByteView magnitude) { mpintTo(to, magnitude); }
void appendSSHMPInt(SecretBytes& to, ByteView magnitude) { mpintTo(to, magnitude); }

void appendSSHECDSASignature(Bytes& to, std::string_view algorithm, ByteView rawSignature) {
  const std::size_t half = rawSignature.size() / 2;
  // Built apart because its length comes first on the wire and depends on how many bytes the two
  // mpints take.
  Bytes body;
  mpintTo(body, rawSignature.first(half));
  mpintTo(body, rawSignature.last(half));
  stringTo(to, textBytes(algorithm));
  stringTo(to, body);
}

}  // namespace cvl
