/*
 * Fills a table of function pointers from libsecret and GLib by symbol name, so that the secret
 * store can call them without linking to them. The store reaches the table through load and treats
 * a null result as a missing library.
 */
#include "CVLCore/Secrets/SecretLibrary.h"

namespace cvl {

// The chain stops at the first symbol not found and leaves the later pointers null, so the table
// is usable only when this returns true. A pointer added to the struct needs its own bind here, or
// it stays null even on success.
bool SecretLibrary::bindAll(const SharedLibrary& library, SecretLibrary& f) {
  return library.bind(f.service_store_sync, "secret_service_store_sync") &&
         library.bind(f.service_search_sync, "secret_service_search_sync") &&
         library.bind(f.service_lookup_sync, "secret_service_lookup_sync") &&
         library.bind(f.service_clear_sync, "secret_service_clear_sync") &&
         library.bind(f.item_get_attributes, "secret_item_get_attributes") &&
         library.bind(f.item_delete_sync, "secret_item_delete_sync") &&
         library.bind(f.value_new, "secret_value_new") && library.bind(f.value_get, "secret_value_get") &&
         library.bind(f.value_unref, "secret_value_unref") &&
         library.bind(f.hash_table_new, "g_hash_table_new") &&
         library.bind(f.hash_table_insert, "g_hash_table_insert") &&
         library.bind(f.hash_table_lookup, "g_hash_table_lookup") &&
         library.bind(f.hash_table_unref, "g_hash_table_unref") && library.bind(f.str_hash, "g_str_hash") &&
         library.bind(f.str_equal, "g_str_equal") && library.bind(f.list_free_full, "g_list_free_full") &&
         library.bind(f.object_unref, "g_object_unref") && library.bind(f.error_free, "g_error_free") &&
         library.bind(f.quark_to_string, "g_quark_to_string") &&
         library.bind(f.dbus_error_quark, "g_dbus_error_quark") &&
         library.bind(f.io_error_quark, "g_io_error_quark");
}

const SecretLibrary* SecretLibrary::load() { return loadedTable<SecretLibrary>(); }

}  // namespace cvl
