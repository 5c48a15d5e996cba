#pragma once

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "CVLBase/System/SharedLibrary.h"

namespace cvl {

// The GIO functions that find the desktop's applications for local files, and the GObject and
// GLib ones beside them (found through GIO's own dependencies), from the library opened when a
// file is first opened in an application.
struct GIOLibrary {
  static constexpr const char* soname = "libgio-2.0.so.0";

  decltype(&::g_content_type_guess) content_type_guess = nullptr;
  decltype(&::g_content_type_can_be_executable) content_type_can_be_executable = nullptr;
  decltype(&::g_content_type_is_a) content_type_is_a = nullptr;
  decltype(&::g_app_info_get_id) app_info_get_id = nullptr;
  decltype(&::g_app_info_get_display_name) app_info_get_display_name = nullptr;
  decltype(&::g_app_info_get_executable) app_info_get_executable = nullptr;
  decltype(&::g_app_info_get_default_for_type) app_info_get_default_for_type = nullptr;
  decltype(&::g_app_info_get_all_for_type) app_info_get_all_for_type = nullptr;
  decltype(&::g_app_info_launch) app_info_launch = nullptr;
  decltype(&::g_file_new_for_path) file_new_for_path = nullptr;
  decltype(&::g_desktop_app_info_get_type) desktop_app_info_get_type = nullptr;
  decltype(&::g_desktop_app_info_new) desktop_app_info_new = nullptr;
  decltype(&::g_desktop_app_info_get_categories) desktop_app_info_get_categories = nullptr;

  decltype(&::g_type_check_instance_is_a) type_check_instance_is_a = nullptr;
  decltype(&::g_object_ref) object_ref = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;
  decltype(&::g_free) free = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
  decltype(&::g_list_free_full) list_free_full = nullptr;

  // The table, loaded once; none when the library or one of its functions is missing.
  static const GIOLibrary* load();
  static bool bindAll(const SharedLibrary& library, GIOLibrary& table);
};

}  // namespace cvl
