/*
 * Builds the error values of the crypto code: a factory pairs a case, which callers can branch on,
 * with a description made for people to read. Where an operation is given, its name leads a fixed
 * phrase, so "HKDF" with invalidArgument reads "HKDF: invalid argument".
 */
#include "CVLCrypto/Platform/PlatformCryptoError.h"

#include <utility>

namespace cvl {

PlatformCryptoError::PlatformCryptoError(Case errorCase, std::string description)
    : Error(std::move(description)), case_(errorCase) {}

PlatformCryptoError PlatformCryptoError::invalidArgument(const std::string& operation) {
  return {Case::invalidArgument, operation + ": invalid argument"};
}

PlatformCryptoError PlatformCryptoError::invalidKey(const std::string& operation) {
  return {Case::invalidKey, operation + ": key refused"};
}

PlatformCryptoError PlatformCryptoError::operationFailed(const std::string& operation) {
  return {Case::operationFailed, operation + ": operation failed"};
}

PlatformCryptoError PlatformCryptoError::setupFailed(const std::string& operation) {
  return {Case::setupFailed, operation + ": setup failed"};
}

PlatformCryptoError PlatformCryptoError::randomUnavailable() {
  return {Case::randomUnavailable, "random bytes unavailable"};
}

}  // namespace cvl
