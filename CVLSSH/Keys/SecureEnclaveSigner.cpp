#include "CVLSSH/Keys/SecureEnclaveSigner.h"

#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

[[noreturn]] void unavailable() { throw HardwareKeyError::unavailable("Secure Enclave"); }

}  // namespace

std::pair<SecretBytes, Bytes> SecureEnclaveSigner::generateKey(bool) { unavailable(); }

SecureEnclaveSigner::SecureEnclaveSigner(std::string, ByteView, std::string) { unavailable(); }

Bytes SecureEnclaveSigner::sign(ByteView, std::stop_token) { unavailable(); }

}  // namespace cvl
