/*
 * Fills a table of function pointers from the GIO library at run time, so that callers reach GIO
 * through the table instead of linking to it. load() hands out the table that bindAll() has
 * filled.
 */
#include "CVLUIModel/SFTP/GIOLibrary.h"

namespace cvl {

// The chain stops at the first name that cannot be bound and returns false, leaving the later
// pointers null, so a table is usable only after true. A function added to the struct needs its
// line here too, or its pointer stays null.
bool GIOLibrary::bindAll(const SharedLibrary& library, GIOLibrary& f) {
  return library.bind(f.content_type_guess, "g_content_type_guess") &&
         library.bind(f.content_type_can_be_executable, "g_content_type_can_be_executable") &&
         library.bind(f.content_type_is_a, "g_content_type_is_a") &&
         library.bind(f.app_info_get_id, "g_app_info_get_id") &&
         library.bind(f.app_info_get_display_name, "g_app_info_get_display_name") &&
         library.bind(f.app_info_get_executable, "g_app_info_get_executable") &&
         library.bind(f.app_info_get_default_for_type, "g_app_info_get_default_for_type") &&
         library.bind(f.app_info_get_all_for_type, "g_app_info_get_all_for_type") &&
         library.bind(f.app_info_launch, "g_app_info_launch") &&
         library.bind(f.file_new_for_path, "g_file_new_for_path") &&
         library.bind(f.desktop_app_info_get_type, "g_desktop_app_info_get_type") &&
         library.bind(f.desktop_app_info_new, "g_desktop_app_info_new") &&
         library.bind(f.desktop_app_info_get_categories, "g_desktop_app_info_get_categories") &&
         library.bind(f.type_check_instance_is_a, "g_type_check_instance_is_a") &&
         library.bind(f.object_ref, "g_object_ref") && library.bind(f.object_unref, "g_object_unref") &&
         library.bind(f.free, "g_free") && library.bind(f.error_free, "g_error_free") &&
         library.bind(f.list_free_full, "g_list_free_full");
}

const GIOLibrary* GIOLibrary::load() { return loadedTable<GIOLibrary>(); }

}  // namespace cvl
