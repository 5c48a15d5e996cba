#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The algorithm name that leads a public-key blob: a string of 1 to 64 printable ASCII
// characters other than space. Nothing otherwise; never throws.
std::optional<std::string> keyBlobAlgorithm(ByteView blob);

// The algorithm name of a libssh2 host-key type number; "unknown" for others.
std::string hostKeyTypeName(int type);

}  // namespace cvl
