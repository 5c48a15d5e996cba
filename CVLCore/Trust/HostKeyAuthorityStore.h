#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Trust/HostAuthorityCheck.h"
#include "CVLCore/Trust/HostKeyAuthority.h"

// The library database's operations on trusted host certificate authorities and revoked keys.
namespace cvl {

// Stores the entry unless a live row with the same marker, patterns and key exists, which is
// returned unchanged; one write. Throws HostKeyAuthorityError::invalidLine for an invalid entry.
HostKeyAuthority addHostAuthority(const AppDatabase& database, const HostKeyAuthority& authority, Date date);
// Every live entry by host patterns, then fingerprint.
std::vector<HostKeyAuthority> hostAuthorities(const AppDatabase& database);
// HostAuthorityCheck::evaluate over the live entries of one read, in storage order.
HostAuthorityCheck checkHostAuthority(const AppDatabase& database, std::string_view algorithm, ByteView blob,
                                      std::string_view host, std::int64_t port, Date date);

}  // namespace cvl
