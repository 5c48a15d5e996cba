#pragma once

#include <libsecret/secret.h>

#include <string>

#include "CVLBase/System/SharedLibrary.h"

namespace cvl {

// The libsecret functions the secret store uses, and the GLib ones it needs beside them (found
// through libsecret's own dependencies), from the library opened by the first call of the store:
// a start that touches no secret maps none of libsecret, GIO and GObject.
struct SecretLibrary {
  static constexpr const char* soname = "libsecret-1.so.0";

  decltype(&::secret_service_store_sync) service_store_sync = nullptr;
  decltype(&::secret_service_search_sync) service_search_sync = nullptr;
  decltype(&::secret_service_lookup_sync) service_lookup_sync = nullptr;
  decltype(&::secret_service_clear_sync) service_clear_sync = nullptr;
  decltype(&::secret_item_get_attributes) item_get_attributes = nullptr;
  decltype(&::secret_item_delete_sync) item_delete_sync = nullptr;
  decltype(&::secret_value_new) value_new = nullptr;
  decltype(&::secret_value_get) value_get = nullptr;
  decltype(&::secret_value_unref) value_unref = nullptr;

  decltype(&::g_hash_table_new) hash_table_new = nullptr;
  decltype(&::g_hash_table_insert) hash_table_insert = nullptr;
  decltype(&::g_hash_table_lookup) hash_table_lookup = nullptr;
  decltype(&::g_hash_table_unref) hash_table_unref = nullptr;
  decltype(&::g_str_hash) str_hash = nullptr;
  decltype(&::g_str_equal) str_equal = nullptr;
  decltype(&::g_list_free_full) list_free_full = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
  decltype(&::g_quark_to_string) quark_to_string = nullptr;
  decltype(&::g_dbus_error_quark) dbus_error_quark = nullptr;
  decltype(&::g_io_error_quark) io_error_quark = nullptr;

  // The table, loaded once; none when the library or one of its functions is missing.
  static const SecretLibrary* load();
  static bool bindAll(const SharedLibrary& library, SecretLibrary& table);
};

}  // namespace cvl
