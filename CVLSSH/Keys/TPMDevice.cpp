/*
 * Creates, loads and uses P-256 signing keys through the TPM2 software stack, whose functions are
 * reached through tss(). Each operation that needs the TPM opens its own Connection, recreates the
 * storage primary key when it works with a key, and flushes what it loaded on leaving. Between
 * calls a key exists only as the marshalled public area and wrapped private blob that the caller
 * stores; unmarshal checks these before they reach the TPM. Whether a key asks for presence is
 * recorded in its public area, and asking is left to the caller.
 */
#include "CVLSSH/Keys/TPMDevice.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/Keys/TPMLibrary.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl::TPMDevice {

namespace {

// The stack's libraries, opened on first use; HardwareKeyError::unavailable naming the missing one.
const TPMLibrary& tss() {
  const TPMLibrary* library = TPMLibrary::load();
  if (!library) throw HardwareKeyError::unavailable(TPMLibrary::missingSoname());
  return *library;
}

// The authorization policy that marks a key as one that asks for the owner's presence. It is
// no policy any session can satisfy, only a tag the TPM keeps bound to the key.
Bytes presenceMarker() { return sha256(bytesFromString("CorvelSSH user presence v1")); }

// The layer bits of a return code tell who raised it. A lockout reported by the TPM gets its own
// message, a code from the transport layer means the device could not be reached, and the rest
// carry the library's description.
[[noreturn]] void fail(TSS2_RC rc) {
  const bool fromTPM = (rc & TSS2_RC_LAYER_MASK) == TSS2_TPM_RC_LAYER;
  if (fromTPM && (rc & 0xFFFF) == TPM2_RC_LOCKOUT)
    throw HardwareKeyError::deviceError(std::string(tpmLockout));
  if ((rc & TSS2_RC_LAYER_MASK) == TSS2_TCTI_RC_LAYER)
    throw HardwareKeyError::unavailable(std::string(tpmMissing));
  throw HardwareKeyError::deviceError(std::string("TPM: ") + tss().Tss2_RC_Decode(rc));
}

void check(TSS2_RC rc) {
  if (rc != TSS2_RC_SUCCESS) fail(rc);
}

// Owns one result that ESAPI allocates: the call fills it through out(), and the destructor frees
// it even when a later check throws. It must not be copied, as both copies would free the same
// pointer.
template <class T>
struct Freed {
  T* value = nullptr;
  ~Freed() {
    if (value != nullptr) tss().Esys_Free(value);
  }
  T** out() { return &value; }
  T* operator->() const { return value; }
};

// The device file of a "device" TCTI configuration, else empty.
std::string devicePathOf(const std::string& configuration) {
  if (configuration == "device") return "/dev/tpmrm0";
  // "device:/dev/tpm0" gives "/dev/tpm0". Other transports give an empty path, and the Connection
  // then skips its file checks.
  if (configuration.starts_with("device:")) return configuration.substr(7);
  return {};
}

// One TCTI and ESAPI context, finalised on destruction.
class Connection {
 public:
  // A missing library is said before anything about the device.
  Connection() : library_(tss()) {
    const auto configuration = tctiConfiguration();
    if (const auto path = devicePathOf(configuration); !path.empty()) {
      // Existence is asked first, so that a missing TPM and a lack of permission get different
      // messages.
      if (::access(path.c_str(), F_OK) != 0) throw HardwareKeyError::unavailable(std::string(tpmMissing));
      if (::access(path.c_str(), R_OK | W_OK) != 0)
        throw HardwareKeyError::unavailable(std::string(tpmAccess));
    }
    if (library_.Tss2_TctiLdr_Initialize(configuration.c_str(), &tcti_) != TSS2_RC_SUCCESS)
      throw HardwareKeyError::unavailable(std::string(tpmMissing));
    if (tss().Esys_Initialize(&context_, tcti_, nullptr) != TSS2_RC_SUCCESS) {
      // The destructor does not run when a constructor throws, so the transport opened above is
      // closed by hand.
      tss().Tss2_TctiLdr_Finalize(&tcti_);
      throw HardwareKeyError::unavailable(std::string(tpmMissing));
    }
  }
  ~Connection() {
    // The order matters: flushing needs the context, and the context talks through the TCTI until
    // it is finalised. Handles left unflushed could use up the few object slots of a TPM.
    for (auto handle : loaded_) tss().Esys_FlushContext(context_, handle);
    tss().Esys_Finalize(&context_);
    tss().Tss2_TctiLdr_Finalize(&tcti_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ESYS_CONTEXT* context() const { return context_; }
  // Flushed when the connection goes.
  ESYS_TR keep(ESYS_TR handle) {
    loaded_.push_back(handle);
    return handle;
  }

  // Derives the parent of the signing keys from the owner hierarchy's seed. The same template
  // gives the same key on the same TPM until that seed changes, so nothing has to be stored.
  // Changing any field here, the zero-filled unique sizes included, would give another parent, and
  // keys already made could no longer be loaded.
  ESYS_TR storagePrimaryKey() {
    TPM2B_PUBLIC templ{};
    auto& area = templ.publicArea;
    area.type = TPM2_ALG_ECC;
    area.nameAlg = TPM2_ALG_SHA256;
    area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                            TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA | TPMA_OBJECT_RESTRICTED |
                            TPMA_OBJECT_DECRYPT;
    auto& ecc = area.parameters.eccDetail;
    ecc.symmetric.algorithm = TPM2_ALG_AES;
    ecc.symmetric.keyBits.aes = 128;
    ecc.symmetric.mode.aes = TPM2_ALG_CFB;
    ecc.scheme.scheme = TPM2_ALG_NULL;
    ecc.curveID = TPM2_ECC_NIST_P256;
    ecc.kdf.scheme = TPM2_ALG_NULL;
    area.unique.ecc.x.size = 32;
    area.unique.ecc.y.size = 32;
    const TPM2B_SENSITIVE_CREATE sensitive{};
    const TPM2B_DATA outside{};
    const TPML_PCR_SELECTION pcrs{};
    ESYS_TR primary = ESYS_TR_NONE;
    // No authorization value is set for the owner handle, so the password session presents an
    // empty one.
    check(tss().Esys_CreatePrimary(context_, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                   &sensitive, &templ, &outside, &pcrs, &primary, nullptr, nullptr, nullptr,
                                   nullptr));
    return keep(primary);
  }

 private:
  const TPMLibrary& library_;
  TSS2_TCTI_CONTEXT* tcti_ = nullptr;
  ESYS_CONTEXT* context_ = nullptr;
  std::vector<ESYS_TR> loaded_;
};

[[noreturn]] void damaged() { throw HardwareKeyError::invalidData(std::string(tpmDamagedKey)); }

// Builds the uncompressed point, 0x04 then x and y, each aligned right in 32 bytes. An x of 31
// bytes starts at index 1 + (32 - 31) = 2, leaving index 1 zero. The size tests come first because
// a longer coordinate would make the offset wrap.
Bytes pointOf(const TPMT_PUBLIC& area) {
  const auto& x = area.unique.ecc.x;
  const auto& y = area.unique.ecc.y;
  if (area.type != TPM2_ALG_ECC || area.parameters.eccDetail.curveID != TPM2_ECC_NIST_P256 || x.size > 32 ||
      y.size > 32)
    damaged();
  Bytes point(65, 0);
  point[0] = 0x04;
  std::copy(x.buffer, x.buffer + x.size, point.begin() + 1 + (32 - x.size));
  std::copy(y.buffer, y.buffer + y.size, point.begin() + 33 + (32 - y.size));
  return point;
}

// The public area alone answers this, so no TPM is needed.
bool asksForPresence(const TPMT_PUBLIC& area) {
  const auto marker = presenceMarker();
  return area.authPolicy.size == marker.size() &&
         std::equal(marker.begin(), marker.end(), area.authPolicy.buffer);
}

struct Blobs {
  TPM2B_PUBLIC publicArea{};
  TPM2B_PRIVATE privateBlob{};
};

// Reads the public area and then the private blob with one running offset. After the first part it
// must be the size field plus its own two bytes, after the second the end of the data, so trailing
// bytes count as damage.
Blobs unmarshal(ByteView data) {
  Blobs blobs;
  std::size_t offset = 0;
  // The library reads the public area by its structure; its size field must cover exactly that.
  if (tss().Tss2_MU_TPM2B_PUBLIC_Unmarshal(data.data(), data.size(), &offset, &blobs.publicArea) !=
          TSS2_RC_SUCCESS ||
      offset != sizeof(UINT16) + blobs.publicArea.size ||
      tss().Tss2_MU_TPM2B_PRIVATE_Unmarshal(data.data(), data.size(), &offset, &blobs.privateBlob) !=
          TSS2_RC_SUCCESS ||
      offset != data.size())
    damaged();
  // An empty part unmarshals as one of zeros; only a signing key with both blobs is a key.
  const auto& area = blobs.publicArea.publicArea;
  if (blobs.publicArea.size == 0 || blobs.privateBlob.size == 0 || area.nameAlg != TPM2_ALG_SHA256 ||
      (area.objectAttributes & TPMA_OBJECT_SIGN_ENCRYPT) == 0 || area.unique.ecc.x.size != 32 ||
      area.unique.ecc.y.size != 32)
    damaged();
  // Called for its checks of type and curve; the point is dropped.
  pointOf(area);
  return blobs;
}

// Returns a handle that is valid only as long as the connection, which flushes it together with
// the parent.
ESYS_TR load(Connection& connection, const Blobs& blobs) {
  const auto parent = connection.storagePrimaryKey();
  ESYS_TR key = ESYS_TR_NONE;
  const auto rc = tss().Esys_Load(connection.context(), parent, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                  &blobs.privateBlob, &blobs.publicArea, &key);
  if (rc == TSS2_RC_SUCCESS) return connection.keep(key);
  const bool fromTPM = (rc & TSS2_RC_LAYER_MASK) == TSS2_TPM_RC_LAYER;
  // Transport trouble and a lockout say nothing about the key and are reported as themselves. The
  // other TPM errors are taken to mean that the key belongs elsewhere.
  if (!fromTPM || (rc & 0xFFFF) == TPM2_RC_LOCKOUT) fail(rc);
  // The parent of another TPM wrapped this private blob: its integrity check fails here.
  throw HardwareKeyError::wrongDevice(std::string(tpmWrongDevice));
}

}  // namespace

std::string tctiConfiguration() {
  const char* chosen = std::getenv(std::string(tctiVariable).c_str());
  // A variable that is set but empty counts as unset.
  return chosen && *chosen ? std::string(chosen) : std::string(defaultTCTI);
}

std::string devicePath() { return devicePathOf(tctiConfiguration()); }

void checkAvailable() {
  Connection connection;
  TPMI_YES_NO more = TPM2_NO;
  Freed<TPMS_CAPABILITY_DATA> data;
  // Opening the transport does not prove that a TPM answers, so one property is requested. Its
  // value is not looked at.
  check(tss().Esys_GetCapability(connection.context(), ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                                 TPM2_CAP_TPM_PROPERTIES, TPM2_PT_MANUFACTURER, 1, &more, data.out()));
}

CreatedKey createSigningKey(bool requireUserPresence) {
  Connection connection;
  const auto parent = connection.storagePrimaryKey();
  TPM2B_PUBLIC templ{};
  auto& area = templ.publicArea;
  area.type = TPM2_ALG_ECC;
  area.nameAlg = TPM2_ALG_SHA256;
  area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                          TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA | TPMA_OBJECT_SIGN_ENCRYPT;
  // The policy becomes part of the key's public area, which the TPM checks against the private
  // blob on loading, so the marker cannot be removed without the load failing. Signing is still
  // authorised by the empty password, through the USERWITHAUTH attribute.
  if (requireUserPresence) {
    const auto marker = presenceMarker();
    area.authPolicy.size = static_cast<UINT16>(marker.size());
    std::copy(marker.begin(), marker.end(), area.authPolicy.buffer);
  }
  auto& ecc = area.parameters.eccDetail;
  // Only a restricted decryption key, like the parent, names a symmetric cipher; a signing key
  // must leave it null.
  ecc.symmetric.algorithm = TPM2_ALG_NULL;
  ecc.scheme.scheme = TPM2_ALG_ECDSA;
  ecc.scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
  ecc.curveID = TPM2_ECC_NIST_P256;
  ecc.kdf.scheme = TPM2_ALG_NULL;
  const TPM2B_SENSITIVE_CREATE sensitive{};
  const TPM2B_DATA outside{};
  const TPML_PCR_SELECTION pcrs{};
  Freed<TPM2B_PRIVATE> privateBlob;
  Freed<TPM2B_PUBLIC> publicArea;
  check(tss().Esys_Create(connection.context(), parent, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                          &sensitive, &templ, &outside, &pcrs, privateBlob.out(), publicArea.out(), nullptr,
                          nullptr, nullptr));

  // The structures are at least as large as their marshalled forms, so their sizes serve as the
  // upper bound. The offset runs on from the first part to the second, in the order unmarshal
  // expects, and then gives the true length.
  Bytes data(sizeof(TPM2B_PUBLIC) + sizeof(TPM2B_PRIVATE));
  std::size_t offset = 0;
  check(tss().Tss2_MU_TPM2B_PUBLIC_Marshal(publicArea.value, data.data(), data.size(), &offset));
  check(tss().Tss2_MU_TPM2B_PRIVATE_Marshal(privateBlob.value, data.data(), data.size(), &offset));
  data.resize(offset);
  return {std::move(data), pointOf(publicArea->publicArea)};
}

// Needs the stack's library but no device, and so does not tell whether this TPM can use the key.
LoadedKey readKey(ByteView dataRepresentation) {
  const auto blobs = unmarshal(dataRepresentation);
  return {pointOf(blobs.publicArea.publicArea), asksForPresence(blobs.publicArea.publicArea)};
}

LoadedKey loadKey(ByteView dataRepresentation) {
  const auto blobs = unmarshal(dataRepresentation);
  Connection connection;
  // Only success matters here: a key of another TPM throws, and the loaded one is flushed when the
  // connection goes.
  load(connection, blobs);
  return {pointOf(blobs.publicArea.publicArea), asksForPresence(blobs.publicArea.publicArea)};
}

Bytes sign(ByteView dataRepresentation, ByteView digest) {
  // Damaged data is refused before any device is opened.
  const auto blobs = unmarshal(dataRepresentation);
  Connection connection;
  const auto key = load(connection, blobs);
  TPM2B_DIGEST message{};
  if (digest.size() != 32) throw HardwareKeyError::invalidData("digest length");
  message.size = 32;
  std::copy(digest.begin(), digest.end(), message.buffer);
  TPMT_SIG_SCHEME scheme{};
  scheme.scheme = TPM2_ALG_ECDSA;
  scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
  // The digest was computed outside the TPM, so there is no ticket proving where it came from.
  // This null ticket says so, and the TPM accepts it because the key is not restricted.
  TPMT_TK_HASHCHECK validation{};
  validation.tag = TPM2_ST_HASHCHECK;
  validation.hierarchy = TPM2_RH_NULL;
  Freed<TPMT_SIGNATURE> signature;
  check(tss().Esys_Sign(connection.context(), key, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &message,
                        &scheme, &validation, signature.out()));
  const auto& r = signature->signature.ecdsa.signatureR;
  const auto& s = signature->signature.ecdsa.signatureS;
  if (signature->sigAlg != TPM2_ALG_ECDSA || r.size > 32 || s.size > 32)
    throw HardwareKeyError::invalidData("TPM signature");
  // The TPM may return r or s shorter than 32 bytes. Each is aligned right in its half: an s of 31
  // bytes starts at index 33, and index 32 stays zero.
  Bytes raw(64, 0);
  std::copy(r.buffer, r.buffer + r.size, raw.begin() + (32 - r.size));
  std::copy(s.buffer, s.buffer + s.size, raw.begin() + 32 + (32 - s.size));
  return raw;
}

}  // namespace cvl::TPMDevice
