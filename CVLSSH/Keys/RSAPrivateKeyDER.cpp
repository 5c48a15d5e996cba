/*
 * Turns the RSA fields of an OpenSSH key into a platform key. rsaPrivateKeyFromOpenSSHFields reads
 * the six stored numbers, computes d mod (p - 1) and d mod (q - 1), which that format leaves out,
 * and encodes everything as a DER SEQUENCE for rsaSecKey to load. The helpers in between treat
 * numbers as unsigned big-endian bytes.
 */
#include "CVLSSH/Keys/RSAPrivateKeyDER.h"

#include <openssl/bn.h>

#include <memory>
#include <new>

#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHWireReader.h"

namespace cvl {

namespace {

struct BigNumberFree {
  // Wipes the number before freeing it, as it may hold part of a private key.
  void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using BigNumber = std::unique_ptr<BIGNUM, BigNumberFree>;

struct BigNumberContextFree {
  void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};

// The largest modulus libcrypto accepts (OPENSSL_RSA_MAX_MODULUS_BITS), in bytes.
constexpr std::size_t maximumFieldBytes = 16384 / 8;

BigNumber bigNumber(ByteView bytes) {
  BigNumber number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!number) throw std::bad_alloc();
  return number;
}

ByteView withoutLeadingZeros(ByteView bytes) {
  while (!bytes.empty() && bytes[0] == 0) bytes = bytes.subspan(1);
  return bytes;
}

}  // namespace

// Lengths from 128 up take a count byte and then the digits: 300 becomes 82 01 2C.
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
  // DER integers are signed, so a first digit of 0x80 or more needs a zero byte to stay positive:
  // 80 becomes 02 02 00 80. Zero has no digits left after stripping, and the same pad makes it 02
  // 01 00.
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
  // Borrows from the last byte upwards: 01 00 becomes 00 FF. An all-zero number wraps to all 0xFF.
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
  const BigNumber modulus = bigNumber(m);
  // BN_mod fails on a zero modulus, which the check below would report as exhausted memory.
  if (BN_is_zero(modulus.get())) return {};
  const BigNumber dividend = bigNumber(x);
  // The dividend is the private exponent d when the CRT exponents are computed, so libcrypto is
  // asked for its constant-time division.
  BN_set_flags(dividend.get(), BN_FLG_CONSTTIME);
  const BigNumber remainder(BN_new());
  const std::unique_ptr<BN_CTX, BigNumberContextFree> context(BN_CTX_secure_new());
  if (!remainder || !context || !BN_mod(remainder.get(), dividend.get(), modulus.get(), context.get()))
    throw std::bad_alloc();
  SecretBytes out(static_cast<std::size_t>(BN_num_bytes(remainder.get())));
  BN_bn2bin(remainder.get(), out.data());
  return out;
}

RSAPrivateKey rsaSecKey(ByteView der) {
  try {
    return RSAPrivateKey::fromPKCS1DER(der);
  } catch (const PlatformCryptoError&) {
    throw SSHKeyError::invalidFormat("RSA key rejected by Security");
  }
}

RSAPrivateKey rsaPrivateKeyFromOpenSSHFields(SSHWireReader& reader) {
  // iqmp precedes p and q on the wire but comes last in PKCS #1, so the reads and the encoding
  // below differ in order.
  const ByteView n = reader.readString();
  const ByteView e = reader.readString();
  const ByteView d = reader.readString();
  const ByteView iqmp = reader.readString();
  const ByteView p = reader.readString();
  const ByteView q = reader.readString();
  // Larger fields are no real key, and would cost time before the library refuses them.
  for (ByteView part : {n, e, d, iqmp, p, q}) {
    // Leading zeros do not count, since a full 2,048-byte number may carry a sign byte and take
    // 2,049.
    if (withoutLeadingZeros(part).size() > maximumFieldBytes)
      throw SSHKeyError::invalidFormat("RSA key rejected by Security");
  }
  const SecretBytes dp = bigEndianRemainder(d, bigEndianMinusOne(p).view());
  const SecretBytes dq = bigEndianRemainder(d, bigEndianMinusOne(q).view());
  SecretBytes content;
  // The empty magnitude encodes as 0, the version PKCS #1 gives a two-prime key.
  derEncodeInteger(content, {});
  for (ByteView part : {n, e, d, p, q, dp.view(), dq.view(), iqmp}) derEncodeInteger(content, part);
  return rsaSecKey(derEncodeSequence(content.view()).view());
}

}  // namespace cvl
