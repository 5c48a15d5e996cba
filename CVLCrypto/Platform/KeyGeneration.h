#pragma once

#include <string>

#include "CVLCrypto/Platform/OpenSSLSupport.h"

// Key generation through the library's own, for the adapter's key types; not for use outside it.
namespace cvl::openssl {

enum class GeneratedKeyType { p256, p384, p521, ed25519, x25519 };

// A fresh key pair, on a generation context prepared once per type and reused.
Key generateKey(GeneratedKeyType type, const std::string& operation);

}  // namespace cvl::openssl
