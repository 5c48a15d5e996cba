/*
 * Splits the outer SEQUENCE into its INTEGERs and copies six of them out of the input.
 */
#include "CVLSSH/Keys/PKCS1RSAPrivateKey.h"

#include <vector>

#include "CVLSSH/Keys/DERReader.h"
#include "CVLSSH/Keys/SSHKeyError.h"

namespace cvl {

PKCS1RSAPrivateKey PKCS1RSAPrivateKey::parse(ByteView der) {
  DERReader outer(der);
  DERReader sequence(outer.readElement(0x30));
  std::vector<ByteView> integers;
  while (!sequence.isAtEnd()) integers.push_back(sequence.readElement(0x02));
  // PKCS #1 orders them version, n, e, d, p, q, dP, dQ, qInv, so n is at index 1 and qInv at 8.
  if (integers.size() < 9) throw SSHKeyError::invalidFormat("short RSA key");
  return {Bytes(integers[1].begin(), integers[1].end()),
          Bytes(integers[2].begin(), integers[2].end()),
          SecretBytes(integers[3]),
          SecretBytes(integers[4]),
          SecretBytes(integers[5]),
          SecretBytes(integers[8])};
}

}  // namespace cvl
