/*
 * Encrypts and decrypts whole buffers with AES in counter mode and AES-256 in CBC mode through
 * OpenSSL's EVP interface. The public functions check the lengths and choose a cipher object that
 * is kept for the life of the process, then run does the work in a context of its own. Nothing
 * carries over from one call to the next, so a message has to be passed in one piece.
 */
#include "CVLCrypto/Platform/AES.h"

#include <algorithm>
#include <climits>

#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

namespace {

const EVP_CIPHER* fetchCipher(const char* name) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) openssl::fail(PlatformCryptoError::setupFailed(std::string("cipher ") + name));
  return cipher;
}

const EVP_CIPHER* ctrCipher(std::size_t keyLength) {
  // The first call fetches all three, whatever the key length. A fetch that throws leaves its
  // static unset, so the next call tries again.
  static const EVP_CIPHER* const aes128 = fetchCipher("AES-128-CTR");
  static const EVP_CIPHER* const aes192 = fetchCipher("AES-192-CTR");
  static const EVP_CIPHER* const aes256 = fetchCipher("AES-256-CTR");
  switch (keyLength) {
    case 16:
      return aes128;
    case 24:
      return aes192;
    case 32:
      return aes256;
    default:
      return nullptr;
  }
}

const EVP_CIPHER* cbcCipher() {
  static const EVP_CIPHER* const aes256 = fetchCipher("AES-256-CBC");
  return aes256;
}

void run(const EVP_CIPHER* cipher, bool encrypt, ByteView key, ByteView iv, ByteView input,
         std::span<std::uint8_t> output, const char* operation) {
  // Padding must be off before data goes in: with it on, CBC decryption would hold back the last
  // block and the moved == chunk test would fail. Since every update returns all it was given, no
  // final call is needed.
  openssl::CipherContext context(EVP_CIPHER_CTX_new());
  if (context == nullptr ||
      EVP_CipherInit_ex2(context.get(), cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    openssl::fail(PlatformCryptoError::setupFailed(operation));
  }
  std::size_t done = 0;
  // Chunks stay a multiple of the block size so CBC never holds back a partial block.
  constexpr std::size_t chunkLimit = (static_cast<std::size_t>(INT_MAX) / 16) * 16;
  // With a 32-bit int, 3000000000 bytes go in as 2147483632 and then 852516368. Empty input skips
  // the loop.
  while (done < input.size()) {
    const std::size_t chunk = std::min(input.size() - done, chunkLimit);
    int moved = 0;
    openssl::check(EVP_CipherUpdate(context.get(), output.data() + done, &moved, input.data() + done,
                                    static_cast<int>(chunk)) == 1 &&
                       static_cast<std::size_t>(moved) == chunk,
                   operation);
    done += chunk;
  }
}

void aes256CBC(bool encrypt, ByteView key, ByteView iv, ByteView input, std::span<std::uint8_t> output) {
  // run passes bare pointers on to OpenSSL, so wrong lengths have to be stopped here.
  if (key.size() != 32 || iv.size() != 16 || input.size() % 16 != 0 || output.size() != input.size()) {
    openssl::fail(PlatformCryptoError::invalidArgument("AES-256-CBC"));
  }
  run(cbcCipher(), encrypt, key, iv, input, output, "AES-256-CBC");
}

}  // namespace

void aesCTR(ByteView key, ByteView iv, ByteView input, std::span<std::uint8_t> output) {
  const EVP_CIPHER* cipher = ctrCipher(key.size());
  if (cipher == nullptr || iv.size() != 16 || output.size() != input.size()) {
    openssl::fail(PlatformCryptoError::invalidArgument("AES-CTR"));
  }
  run(cipher, true, key, iv, input, output, "AES-CTR");
}

void aes256CBCEncrypt(ByteView key, ByteView iv, ByteView input, std::span<std::uint8_t> output) {
  aes256CBC(true, key, iv, input, output);
}

void aes256CBCDecrypt(ByteView key, ByteView iv, ByteView input, std::span<std::uint8_t> output) {
  aes256CBC(false, key, iv, input, output);
}

}  // namespace cvl
