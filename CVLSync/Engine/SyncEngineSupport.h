#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLSync/Engine/SyncError.h"
#include "CVLSync/Providers/SyncProviderError.h"

namespace cvl::SyncEngineSupport {

inline constexpr std::string_view deviceIDKey = "deviceID";
inline constexpr std::string_view vaultIDKey = "vaultID";
inline constexpr std::string_view indexCounterKey = "indexCounter";
inline constexpr std::string_view indexDigestKey = "indexDigest";
inline constexpr std::string_view generationKey = "generation";
inline constexpr std::string_view markedFolderKey = "markedFolder";
// The blobs a pass of this device writes before its index names them, after the digest of the
// index it builds on, one to a line.
inline constexpr std::string_view uploadsInFlightKey = "uploadsInFlight";

// A decimal unsigned number that fits the type, or none.
template <class T>
std::optional<T> parseUnsigned(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The name a record's body gives it (a host's label, a key's name), or empty.
std::string recordName(ByteView body);

// Runs a public operation: a provider error that escapes it becomes SyncError::provider.
template <class Body>
auto wrappingProviderErrors(Body&& body) {
  try {
    return body();
  } catch (const SyncProviderError& error) {
    throw SyncError::provider(error);
  }
}

}  // namespace cvl::SyncEngineSupport
