/*
 * Declares a table of pointers to libpulse functions, so that the program can run without the
 * library installed and find out at run time whether it can record. The libpulse header supplies
 * the types, constants and inline checks at compile time, while calls go through the pointers that
 * bindAll() fills and load() hands out.
 */
#pragma once

#include <pulse/pulseaudio.h>

#include "CVLBase/System/SharedLibrary.h"

namespace cvl {

// The audio server client functions recording uses, from the library opened on first use.
struct PulseAudioLibrary {
  // Also the text a missingLibrary outcome carries as its reason, so it ends up in the message the
  // user reads.
  static constexpr const char* soname = "libpulse.so.0";

  // Each member takes its exact type from the header's declaration. decltype does not evaluate its
  // operand, so naming the function here creates no link-time reference to it.
  decltype(&::pa_context_connect) pa_context_connect = nullptr;
  decltype(&::pa_context_disconnect) pa_context_disconnect = nullptr;
  decltype(&::pa_context_errno) pa_context_errno = nullptr;
  decltype(&::pa_context_get_server_info) pa_context_get_server_info = nullptr;
  decltype(&::pa_context_get_source_info_by_name) pa_context_get_source_info_by_name = nullptr;
  decltype(&::pa_context_get_state) pa_context_get_state = nullptr;
  decltype(&::pa_context_new) pa_context_new = nullptr;
  decltype(&::pa_context_unref) pa_context_unref = nullptr;
  decltype(&::pa_mainloop_free) pa_mainloop_free = nullptr;
  decltype(&::pa_mainloop_get_api) pa_mainloop_get_api = nullptr;
  decltype(&::pa_mainloop_iterate) pa_mainloop_iterate = nullptr;
  decltype(&::pa_mainloop_new) pa_mainloop_new = nullptr;
  decltype(&::pa_mainloop_wakeup) pa_mainloop_wakeup = nullptr;
  decltype(&::pa_operation_unref) pa_operation_unref = nullptr;
  decltype(&::pa_stream_connect_record) pa_stream_connect_record = nullptr;
  decltype(&::pa_stream_disconnect) pa_stream_disconnect = nullptr;
  decltype(&::pa_stream_drop) pa_stream_drop = nullptr;
  decltype(&::pa_stream_get_state) pa_stream_get_state = nullptr;
  decltype(&::pa_stream_new) pa_stream_new = nullptr;
  decltype(&::pa_stream_peek) pa_stream_peek = nullptr;
  decltype(&::pa_stream_readable_size) pa_stream_readable_size = nullptr;
  decltype(&::pa_stream_set_read_callback) pa_stream_set_read_callback = nullptr;
  decltype(&::pa_stream_unref) pa_stream_unref = nullptr;
  decltype(&::pa_strerror) pa_strerror = nullptr;

  // The table, loaded once; none when the library or one of its functions is missing.
  static const PulseAudioLibrary* load();
  static bool bindAll(const SharedLibrary& library, PulseAudioLibrary& table);
};

}  // namespace cvl
