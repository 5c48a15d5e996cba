/*
 * Fills the table of hidapi function pointers, stopping at the first one that cannot be bound, so
 * that bindAll() reports success only when the table is complete.
 */
#include "CVLSSH/SecurityKey/HidapiLibrary.h"

namespace cvl {

bool HidapiLibrary::bindAll(const SharedLibrary& library, HidapiLibrary& f) {
  return library.bind(f.hid_init, "hid_init") && library.bind(f.hid_enumerate, "hid_enumerate") &&
         library.bind(f.hid_free_enumeration, "hid_free_enumeration") &&
         library.bind(f.hid_open_path, "hid_open_path") &&
         library.bind(f.hid_read_timeout, "hid_read_timeout") && library.bind(f.hid_write, "hid_write") &&
         library.bind(f.hid_close, "hid_close");
}

const HidapiLibrary* HidapiLibrary::load() { return loadedTable<HidapiLibrary>(); }

}  // namespace cvl
