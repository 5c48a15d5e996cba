/*
 * Seals and opens single records with ChaCha20-Poly1305, under a subkey that the constructor
 * derives once from the master key. Sealing draws a new random nonce per call and writes it in
 * front of the AEAD output, so opening needs only the key, t and v. Both directions build the
 * associated data with the same function, so a record opens only under the t and v it was sealed
 * with.
 */
#include "CVLCrypto/Vault/RecordCipher.h"

#include <algorithm>

#include "CVLCrypto/Platform/ChaChaPoly.h"
#include "CVLCrypto/Platform/HKDF.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLCrypto/Platform/SecureRandom.h"

namespace cvl {

namespace {

// Changing this text changes every derived subkey, and records sealed before the change would no
// longer open.
constexpr std::string_view kSubkeyInfo = "GqwfxvXIG ktylyb x6";

ByteView textBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

RecordCipherError::RecordCipherError(Case errorCase)
    : Error(errorCase == Case::unsupportedFormat ? "record cipher: unsupportedFormat"
                                                 : "record cipher: authenticationFailed"),
      case_(errorCase) {}

RecordCipher::RecordCipher(const SecretBytes& masterKey)
    : key_(hkdfSHA256(masterKey.view(), {}, textBytes(kSubkeyInfo), chaChaPolyKeyLength)) {}

Bytes RecordCipher::recordAssociatedData(std::string_view t, std::uint64_t v) {
  // Four constant bytes, then v as eight big-endian bytes, then t. Only t varies in length and it
  // comes last, so two different pairs of t and v cannot give the same bytes.
  Bytes out = {'C', 'V', 'L', '1'};
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  appendBytes(out, textBytes(t));
  return out;
}

SecretBytes RecordCipher::makeMasterKey() {
  SecretBytes key(32);
  fillSecureRandom(key.mutableView());
  return key;
}

Bytes RecordCipher::sealRecord(ByteView plaintext, std::string_view t, std::uint64_t v) const {
  const Bytes nonce = secureRandomBytes(chaChaPolyNonceLength);
  const Bytes sealed = chaChaPolySeal(key_.view(), nonce, plaintext, recordAssociatedData(t, v));
  Bytes out(1 + nonce.size() + sealed.size());
  out[0] = formatByte;
  std::copy(sealed.begin(), sealed.end(), std::copy(nonce.begin(), nonce.end(), out.begin() + 1));
  return out;
}

SecretBytes RecordCipher::openRecord(ByteView sealed, std::string_view t, std::uint64_t v) const {
  if (sealed.empty() || sealed[0] != formatByte) throw RecordCipherError::unsupportedFormat();
  const ByteView box = sealed.subspan(1);
  // The ciphertext may be empty, so nonce plus tag is the smallest box; the check also keeps the
  // split below in range.
  if (box.size() < chaChaPolyNonceLength + chaChaPolyTagLength) {
    throw PlatformCryptoError::invalidArgument("ChaCha20-Poly1305 sealed box");
  }
  try {
    return chaChaPolyOpen(key_.view(), box.first(chaChaPolyNonceLength), box.subspan(chaChaPolyNonceLength),
                          recordAssociatedData(t, v));
  } catch (const PlatformCryptoError&) {
    throw RecordCipherError::authenticationFailed();
  }
}

}  // namespace cvl
