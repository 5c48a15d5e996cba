#pragma once

#include <memory>

#include "CVLCloud/Credentials/CloudCredentials.h"
#include "CVLCloud/HTTP/CloudHTTP.h"
#include "CVLCloud/Provider/CloudProvider.h"

namespace cvl {

namespace CloudProviders {

// The provider for the trimmed credentials; sends nothing.
std::unique_ptr<CloudProvider> make(const CloudCredentials& credentials, const CloudHTTP& http);

}  // namespace CloudProviders

}  // namespace cvl
