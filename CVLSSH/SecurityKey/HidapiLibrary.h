#pragma once

#include <hidapi.h>

#include "CVLBase/System/SharedLibrary.h"
#include "CVLSSH/SecurityKey/HidapiHIDDevice.h"

namespace cvl {

// The hidapi functions security keys use, from the library opened on first use.
struct HidapiLibrary {
  static constexpr const char* soname = HidapiHIDDevice::librarySoname.data();

  decltype(&::hid_init) hid_init = nullptr;
  decltype(&::hid_enumerate) hid_enumerate = nullptr;
  decltype(&::hid_free_enumeration) hid_free_enumeration = nullptr;
  decltype(&::hid_open_path) hid_open_path = nullptr;
  decltype(&::hid_read_timeout) hid_read_timeout = nullptr;
  decltype(&::hid_write) hid_write = nullptr;
  decltype(&::hid_close) hid_close = nullptr;

  // The table, loaded once; none when the library or one of its functions is missing.
  static const HidapiLibrary* load();
  static bool bindAll(const SharedLibrary& library, HidapiLibrary& table);
};

}  // namespace cvl
