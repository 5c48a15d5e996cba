#pragma once

namespace cvl {

// How a secret is stored. thisDeviceOnly wins: an item is synchronizable only when it is
// not bound to this device.
struct SecretOptions {
  bool synchronizable = false;
  bool thisDeviceOnly = false;

  // Neither flag: host, identity and cloud passwords, the assistant's key.
  static constexpr SecretOptions standard() { return {false, false}; }
  // Device-bound secrets: the PIN record, refresh tokens, per-device sync keys.
  static constexpr SecretOptions deviceOnly() { return {false, true}; }

  bool operator==(const SecretOptions&) const = default;
};

}  // namespace cvl
