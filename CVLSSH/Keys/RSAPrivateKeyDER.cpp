#include "CVLSSH/Keys/RSAPrivateKeyDER.h"

#include <cstdint>
#include <vector>

#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHWireReader.h"

namespace cvl {

namespace {

// Limbs of 32 bits, least significant first, zeroed when released.
class Limbs {
 public:
  explicit Limbs(std::size_t count) : limbs_(count, 0) {}
  Limbs(Limbs&&) = default;
  Limbs(const Limbs&) = delete;
  Limbs& operator=(const Limbs&) = delete;
  ~Limbs() { secureZero(limbs_.data(), limbs_.size() * sizeof(std::uint32_t)); }

  static Limbs fromBigEndian(ByteView bytes) {
    Limbs out((bytes.size() + 3) / 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::size_t fromEnd = bytes.size() - 1 - i;
      out.limbs_[fromEnd / 4] |= std::uint32_t{bytes[i]} << (8 * (fromEnd % 4));
    }
    return out;
  }

  std::size_t size() const { return limbs_.size(); }
  std::uint32_t operator[](std::size_t i) const { return i < limbs_.size() ? limbs_[i] : 0; }
  bool isZero() const {
    for (auto limb : limbs_) {
      if (limb != 0) return false;
    }
    return true;
  }

  void shiftLeftInserting(std::uint32_t bit) {
    for (auto& limb : limbs_) {
      const std::uint32_t carry = limb >> 31;
      limb = (limb << 1) | bit;
      bit = carry;
    }
  }

  bool atLeast(const Limbs& other) const {
    for (std::size_t i = std::max(size(), other.size()); i-- > 0;) {
      if ((*this)[i] != other[i]) return (*this)[i] > other[i];
    }
    return true;
  }

  void subtract(const Limbs& other) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t take = std::uint64_t{other[i]} + borrow;
      borrow = limbs_[i] < take ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>((std::uint64_t{limbs_[i]} + (borrow << 32)) - take);
    }
  }

  SecretBytes toBigEndian() const {
    SecretBytes out;
    bool leading = true;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<std::uint8_t>(limbs_[i] >> shift);
        if (leading && byte == 0) continue;
        leading = false;
        out.append(ByteView(&byte, 1));
      }
    }
    return out;
  }

 private:
  std::vector<std::uint32_t> limbs_;
};

}  // namespace

Bytes derEncodeLength(std::size_t length) {
  if (length < 128) return {static_cast<std::uint8_t>(length)};
  Bytes digits;
  for (std::size_t rest = length; rest > 0; rest >>= 8)
    digits.insert(digits.begin(), static_cast<std::uint8_t>(rest));
  Bytes out{static_cast<std::uint8_t>(0x80 + digits.size())};
  appendBytes(out, digits);
  return out;
}

void derEncodeInteger(SecretBytes& to, ByteView magnitude) {
  std::size_t first = 0;
  while (first < magnitude.size() && magnitude[first] == 0) ++first;
  const ByteView digits = magnitude.subspan(first);
  const std::uint8_t zero = 0;
  const bool pad = digits.empty() || digits[0] >= 0x80;
  const std::uint8_t tag = 0x02;
  to.append(ByteView(&tag, 1));
  to.append(derEncodeLength(digits.size() + (pad ? 1 : 0)));
  if (pad) to.append(ByteView(&zero, 1));
  to.append(digits);
}

SecretBytes derEncodeSequence(ByteView content) {
  const std::uint8_t tag = 0x30;
  SecretBytes out(ByteView(&tag, 1));
  out.append(derEncodeLength(content.size()));
  out.append(content);
  return out;
}

SecretBytes bigEndianMinusOne(ByteView number) {
  SecretBytes out(number);
  for (std::size_t i = out.size(); i-- > 0;) {
    if (out[i] != 0) {
      --out[i];
      break;
    }
    out[i] = 0xff;
  }
  return out;
}

SecretBytes bigEndianRemainder(ByteView x, ByteView m) {
  const Limbs modulus = Limbs::fromBigEndian(m);
  if (modulus.isZero()) return {};
  Limbs remainder(modulus.size() + 1);
  for (std::uint8_t byte : x) {
    for (int bit = 7; bit >= 0; --bit) {
      remainder.shiftLeftInserting((byte >> bit) & 1u);
      if (remainder.atLeast(modulus)) remainder.subtract(modulus);
    }
  }
  return remainder.toBigEndian();
}

RSAPrivateKey rsaSecKey(ByteView der) {
  try {
    return RSAPrivateKey::fromPKCS1DER(der);
  } catch (const PlatformCryptoError&) {
    throw SSHKeyError::invalidFormat("RSA key rejected by Security");
  }
}

RSAPrivateKey rsaPrivateKeyFromOpenSSHFields(SSHWireReader& reader) {
  const ByteView n = reader.readString();
  const ByteView e = reader.readString();
  const ByteView d = reader.readString();
  const ByteView iqmp = reader.readString();
  const ByteView p = reader.readString();
  const ByteView q = reader.readString();
  const SecretBytes dp = bigEndianRemainder(d, bigEndianMinusOne(p).view());
  const SecretBytes dq = bigEndianRemainder(d, bigEndianMinusOne(q).view());
  SecretBytes content;
  derEncodeInteger(content, {});
  for (ByteView part : {n, e, d, p, q, dp.view(), dq.view(), iqmp}) derEncodeInteger(content, part);
  return rsaSecKey(derEncodeSequence(content.view()).view());
}

}  // namespace cvl
