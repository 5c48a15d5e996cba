#pragma once

#include <cstddef>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/RSAPrivateKey.h"

namespace cvl {

class SSHWireReader;

// The RSA private key of OpenSSH's "ssh-rsa" private fields (n, e, d, iqmp, p, q), completed
// with the two CRT exponents into PKCS #1 DER. Throws SSHKeyError; fields beyond a 16,384-bit
// modulus are refused as the library would refuse them.
RSAPrivateKey rsaPrivateKeyFromOpenSSHFields(SSHWireReader& reader);
// A platform key from PKCS #1 DER; SSHKeyError::invalidFormat "RSA key rejected by Security"
// when refused.
RSAPrivateKey rsaSecKey(ByteView der);

// DER elements: INTEGER of an unsigned magnitude, definite lengths, SEQUENCE.
void derEncodeInteger(SecretBytes& to, ByteView magnitude);
Bytes derEncodeLength(std::size_t length);
SecretBytes derEncodeSequence(ByteView content);

// Unsigned big-endian arithmetic: the number minus one at the same width, and x mod m
// without leading zeros (empty for zero, and when m is zero).
SecretBytes bigEndianMinusOne(ByteView number);
SecretBytes bigEndianRemainder(ByteView x, ByteView m);

}  // namespace cvl
