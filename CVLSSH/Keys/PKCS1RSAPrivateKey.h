#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// The parts of a PKCS #1 RSAPrivateKey, each the contents of its DER INTEGER exactly as
// stored (a leading zero byte kept). The CRT exponents are read but not kept.
struct PKCS1RSAPrivateKey {
  Bytes n;
  Bytes e;
  SecretBytes d;
  SecretBytes p;
  SecretBytes q;
  SecretBytes qInv;

  // Throws SSHKeyError::invalidFormat "bad DER" or "short RSA key".
  static PKCS1RSAPrivateKey parse(ByteView der);
};

}  // namespace cvl
