/*
 * Derives key material from a passphrase and salt through a deliberately costly Blowfish key
 * schedule. bcryptPBKDF hashes the passphrase once with SHA-512, then for each 32-byte block runs
 * bcryptHash over a chain of salt digests and XORs the results together. One BlowfishState serves
 * the whole derivation, because bcryptHash resets it before use. The finished blocks are spread
 * over the output with a stride rather than laid end to end.
 */
#include "CVLSSH/Keys/BcryptPBKDF.h"

#include <algorithm>
#include <array>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/Keys/BlowfishState.h"
#include "CVLSSH/Keys/SSHKeyError.h"

namespace cvl {

namespace {

constexpr std::size_t hashSize = 32;
constexpr std::array<std::uint8_t, hashSize> magic = {'O', 'x', 'y', 'c', 'h', 'r', 'o', 'm', 'a', 't', 'i',
                                                      'c', 'B', 'l', 'o', 'w', 'f', 'i', 's', 'h', 'S', 'w',
                                                      'a', 't', 'D', 'y', 'n', 'a', 'm', 'i', 't', 'e'};

// SHA-512 into a buffer that is zeroed when released.
SecretBytes secretSHA512(ByteView data) {
  Bytes digestBytes = sha512(data);
  return SecretBytes::adopt(digestBytes);
}

}  // namespace

void bcryptHash(BlowfishState& state, ByteView passphraseDigest, ByteView saltDigest,
                std::span<std::uint8_t, 32> out) {
  // The state still holds the previous hash's schedule, so the reset must come first. Salt and
  // passphrase then alternate 64 times; swapping the two expand0 calls would yield different keys.
  state.reset();
  state.expand(saltDigest, passphraseDigest);
  for (int i = 0; i < 64; ++i) {
    state.expand0(saltDigest);
    state.expand0(passphraseDigest);
  }
  std::array<std::uint32_t, hashSize / 4> words{};
  std::size_t position = 0;
  for (auto& word : words) word = BlowfishState::streamToWord(magic, position);
  for (int i = 0; i < 64; ++i) state.encryptBlocks(words.data(), words.size() / 2);
  // Words go out least significant byte first, although streamToWord read them big-endian:
  // 0x11223344 is stored as 44 33 22 11.
  for (std::size_t i = 0; i < words.size(); ++i) {
    out[4 * i + 3] = static_cast<std::uint8_t>(words[i] >> 24);
    out[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 16);
    out[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    out[4 * i + 0] = static_cast<std::uint8_t>(words[i]);
  }
  secureZero(words.data(), sizeof(words));
}

SecretBytes bcryptPBKDF(ByteView passphrase, ByteView salt, std::size_t outputLength, std::int64_t rounds) {
  if (rounds < 1 || passphrase.empty() || salt.empty() || salt.size() > 1048576 || outputLength < 1 ||
      outputLength > hashSize * hashSize) {
    throw SSHKeyError::invalidFormat("bad bcrypt parameters");
  }
  // The stride is the number of blocks and the amount is the bytes taken from each, both rounded
  // up. For 48 bytes they are 2 and 24: block 1 fills offsets 0, 2, ... 46 and block 2 fills 1, 3,
  // ... 47.
  const std::size_t stride = (outputLength + hashSize - 1) / hashSize;
  std::size_t amount = (outputLength + stride - 1) / stride;
  const SecretBytes passphraseDigest = secretSHA512(passphrase);
  BlowfishState state;
  SecretBytes result(outputLength);
  Bytes countSalt(salt.begin(), salt.end());
  countSalt.resize(salt.size() + 4);
  SecretBytes out(hashSize);
  SecretBytes tmp(hashSize);
  std::size_t remaining = outputLength;
  for (std::uint32_t count = 1; remaining > 0; ++count) {
    // The block number, counted from 1, follows the salt as a big-endian 32-bit integer, so each
    // block starts from a different salt digest.
    countSalt[salt.size() + 0] = static_cast<std::uint8_t>(count >> 24);
    countSalt[salt.size() + 1] = static_cast<std::uint8_t>(count >> 16);
    countSalt[salt.size() + 2] = static_cast<std::uint8_t>(count >> 8);
    countSalt[salt.size() + 3] = static_cast<std::uint8_t>(count);
    bcryptHash(state, passphraseDigest.view(), secretSHA512(countSalt).view(),
               std::span<std::uint8_t, 32>(tmp.data(), hashSize));
    std::copy(tmp.data(), tmp.data() + hashSize, out.data());
    for (std::int64_t round = 1; round < rounds; ++round) {
      // tmp is both input and output here: its digest is complete before bcryptHash overwrites it.
      bcryptHash(state, passphraseDigest.view(), secretSHA512(tmp.view()).view(),
                 std::span<std::uint8_t, 32>(tmp.data(), hashSize));
      for (std::size_t j = 0; j < hashSize; ++j) out[j] ^= tmp[j];
    }
    // Not PBKDF2's concatenation: the blocks' bytes are interleaved across the output.
    amount = std::min(amount, remaining);
    std::size_t placed = 0;
    for (; placed < amount; ++placed) {
      const std::size_t destination = placed * stride + (count - 1);
      // Rounding up can overshoot. For 97 bytes the stride is 4 and the amount 25; block 2 stops
      // after 24 bytes, since 24 * 4 + 1 = 97 is past the end. Subtracting placed rather than
      // amount keeps the remaining count exact.
      if (destination >= outputLength) break;
      result[destination] = out[placed];
    }
    remaining -= placed;
  }
  return result;
}

}  // namespace cvl
