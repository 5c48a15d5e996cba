/*
 * Seals and opens messages with ChaCha20-Poly1305 through OpenSSL. Both directions follow one
 * sequence on a fresh context: start sets key and nonce, update takes the associated data and then
 * the text, and finish completes the tag. Sealing reads the tag after finish, while opening must
 * supply the expected tag before it.
 */
#include "CVLCrypto/Platform/ChaChaPoly.h"

#include <algorithm>
#include <climits>

#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

namespace {

constexpr const char* kOperation = "ChaCha20-Poly1305";

const EVP_CIPHER* cipher() {
  static const EVP_CIPHER* const chacha = [] {
    EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    if (fetched == nullptr) openssl::fail(PlatformCryptoError::setupFailed(kOperation));
    return fetched;
  }();
  return chacha;
}

openssl::CipherContext start(bool encrypt, ByteView key, ByteView nonce) {
  // The init call below takes key and nonce as bare pointers, so their lengths are checked first.
  if (key.size() != chaChaPolyKeyLength || nonce.size() != chaChaPolyNonceLength) {
    openssl::fail(PlatformCryptoError::invalidArgument(kOperation));
  }
  openssl::CipherContext context(EVP_CIPHER_CTX_new());
  if (context == nullptr ||
      EVP_CipherInit_ex2(context.get(), cipher(), key.data(), nonce.data(), encrypt ? 1 : 0, nullptr) != 1) {
    openssl::fail(PlatformCryptoError::setupFailed(kOperation));
  }
  return context;
}

// Feeds `input` in chunks the int-sized interface takes; a null output feeds associated data.
void update(EVP_CIPHER_CTX* context, ByteView input, std::uint8_t* output) {
  constexpr std::size_t chunkLimit = INT_MAX / 2;
  std::size_t done = 0;
  // Empty input makes no call at all. This matters for an empty text, whose output pointer may be
  // null and would otherwise be taken to mean associated data.
  while (done < input.size()) {
    const std::size_t chunk = std::min(input.size() - done, chunkLimit);
    int moved = 0;
    openssl::check(EVP_CipherUpdate(context, output == nullptr ? nullptr : output + done, &moved,
                                    input.data() + done, static_cast<int>(chunk)) == 1,
                   kOperation);
    done += chunk;
  }
}

// The stream cipher holds nothing back, so the final call writes no bytes.
void finish(EVP_CIPHER_CTX* context) {
  std::uint8_t none[16];
  int moved = 0;
  openssl::check(EVP_CipherFinal_ex(context, none, &moved) == 1 && moved == 0, kOperation);
}

}  // namespace

Bytes chaChaPolySeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData) {
  openssl::CipherContext context = start(true, key, nonce);
  update(context.get(), associatedData, nullptr);
  // One buffer holds both parts: 10 bytes of plaintext give 26 bytes, with the tag written at
  // offset 10. An empty plaintext still yields the 16-byte tag.
  Bytes out(plaintext.size() + chaChaPolyTagLength);
  update(context.get(), plaintext, out.data());
  finish(context.get());
  openssl::check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, chaChaPolyTagLength,
                                     out.data() + plaintext.size()) == 1,
                 kOperation);
  return out;
}

SecretBytes chaChaPolyOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData) {
  // Without this check the subtraction below would wrap around for short input. Exactly 16 bytes
  // is valid and opens to an empty plaintext.
  if (sealed.size() < chaChaPolyTagLength) openssl::fail(PlatformCryptoError::invalidArgument(kOperation));
  openssl::CipherContext context = start(false, key, nonce);
  const std::size_t length = sealed.size() - chaChaPolyTagLength;
  // The tag is copied because the control call takes a non-const pointer and `sealed` is
  // read-only.
  Bytes tag(sealed.begin() + static_cast<std::ptrdiff_t>(length), sealed.end());
  openssl::check(
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, chaChaPolyTagLength, tag.data()) == 1,
      kOperation);
  update(context.get(), associatedData, nullptr);
  SecretBytes out(length);
  update(context.get(), sealed.first(length), out.data());
  // The tag is checked here; the plaintext is wiped with `out` when it fails.
  finish(context.get());
  return out;
}

}  // namespace cvl
