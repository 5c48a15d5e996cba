#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

class BlowfishState;

// OpenBSD's bcrypt_pbkdf, as OpenSSH derives the key and IV of encrypted private-key files.
// Rounds >= 1; passphrase and salt not empty; salt at most 1 MiB; output 1 to 1,024 bytes;
// otherwise SSHKeyError::invalidFormat "bad bcrypt parameters" before any work.
//
// Blocking and slow by design: each round costs 129 Blowfish key expansions per 32 output
// bytes, and stored files may ask for up to 65,536 rounds (minutes). Run it on a worker
// thread, never on the main thread or a hop's queue.
SecretBytes bcryptPBKDF(ByteView passphrase, ByteView salt, std::size_t outputLength, std::int64_t rounds);

// The inner hash of two 64-byte SHA-512 digests to 32 bytes, over a state it resets first.
void bcryptHash(BlowfishState& state, ByteView passphraseDigest, ByteView saltDigest,
                std::span<std::uint8_t, 32> out);

}  // namespace cvl
