#pragma once

#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// P-256 signing keys made inside the TPM 2.0, reached through a TCTI: the one named by
// CVL_TPM_TCTI ("swtpm:host=127.0.0.1,port=2321"), else the kernel's resource manager
// ("device:/dev/tpmrm0"). Each operation opens its own connection, so calls from several
// threads never share a context; every handle it loads is flushed before it returns.
//
// Keys are children of the owner hierarchy's storage primary key, made afresh each time from a
// fixed template: ECC NIST P-256, name algorithm SHA-256, attributes fixedTPM, fixedParent,
// sensitiveDataOrigin, userWithAuth, noDA, restricted and decrypt, AES-128-CFB as its symmetric
// cipher, no scheme, no KDF, and x and y of 32 zero bytes each as its unique field. The same
// TPM always gives back the same primary key, so only a key's own blobs need keeping; another
// TPM (or this one after a clear) gives another, and the key's private blob no longer loads.
//
// A key's data representation is its marshalled public area (TPM2B_PUBLIC) followed by its
// TPM-wrapped private blob (TPM2B_PRIVATE). A key that asks for the owner's presence carries
// a marker digest as its authorization policy: the TPM binds it to the key, so it cannot be
// taken off without the key failing to load. The key's empty authorization value still works;
// the marker only tells the signer to ask first.
//
// Failures are HardwareKeyError: unavailable with one of the phrases below when no usable TPM
// is there, invalidData(tpmDamagedKey) for key data that is not a key of this kind (refused before
// any TPM is asked), wrongDevice(tpmWrongDevice) when a key does not load, deviceError(tpmLockout)
// in dictionary-attack lockout, deviceError("TPM: " + the stack's description) otherwise.
namespace TPMDevice {

inline constexpr std::string_view defaultTCTI = "device:/dev/tpmrm0";
inline constexpr std::string_view tctiVariable = "CVL_TPM_TCTI";

// Phrases of the errors, which the user interface turns into sentences.
inline constexpr std::string_view tpmMissing = "TPM";
inline constexpr std::string_view tpmAccess = "TPM access";
inline constexpr std::string_view tpmLockout = "TPM lockout";
inline constexpr std::string_view tpmWrongDevice = "TPM";
inline constexpr std::string_view tpmDamagedKey = "TPM key data";

// The TCTI configuration in use.
std::string tctiConfiguration();
// The device file that configuration opens ("/dev/tpmrm0" by default); empty for a TPM reached
// otherwise (a simulator or a daemon on a socket).
std::string devicePath();

// Throws HardwareKeyError unavailable (tpmMissing, tpmAccess) unless a TPM answers.
void checkAvailable();

struct CreatedKey {
  Bytes dataRepresentation;
  // The public point in uncompressed X9.63 form (65 bytes).
  Bytes point;
};
CreatedKey createSigningKey(bool requireUserPresence);

struct LoadedKey {
  Bytes point;
  bool requiresUserPresence = false;
};
// Reads a key's data representation without a TPM: invalidData(tpmDamagedKey) unless it holds a
// P-256 signing key's public area and a private blob, and nothing after them.
LoadedKey readKey(ByteView dataRepresentation);
// Loads the key into the TPM (and flushes it again): wrongDevice unless it is this TPM's.
LoadedKey loadKey(ByteView dataRepresentation);

// ECDSA over the 32-byte SHA-256 `digest` with the key: 64 raw bytes, r then s.
Bytes sign(ByteView dataRepresentation, ByteView digest);

}  // namespace TPMDevice

}  // namespace cvl
