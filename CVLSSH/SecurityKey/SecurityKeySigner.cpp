/*
 * Signs through the client with the stored handle and name, and translates only CancellationError;
 * any other exception passes through unchanged.
 */
#include "CVLSSH/SecurityKey/SecurityKeySigner.h"

#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

Bytes SecurityKeySigner::sign(ByteView data, std::stop_token stop) {
  try {
    return client_.sign(data, handle_, name_, stop);
  } catch (const CancellationError&) {
    throw HardwareKeyError::cancelled();
  }
}

}  // namespace cvl
