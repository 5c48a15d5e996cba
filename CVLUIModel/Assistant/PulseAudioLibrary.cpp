/*
 * Fills the table of libpulse functions that the recording code calls through, looking each one up
 * by name in the opened library.
 */
#include "CVLUIModel/Assistant/PulseAudioLibrary.h"

namespace cvl {

// True only when every lookup succeeded. The chain stops at the first failure and leaves the
// pointers after it null, so a partly filled table must not be used. A function added to the
// struct needs its own line here, or its pointer stays null even though loading succeeds.
bool PulseAudioLibrary::bindAll(const SharedLibrary& library, PulseAudioLibrary& f) {
  return library.bind(f.pa_context_connect, "pa_context_connect") &&
         library.bind(f.pa_context_disconnect, "pa_context_disconnect") &&
         library.bind(f.pa_context_errno, "pa_context_errno") &&
         library.bind(f.pa_context_get_server_info, "pa_context_get_server_info") &&
         library.bind(f.pa_context_get_source_info_by_name, "pa_context_get_source_info_by_name") &&
         library.bind(f.pa_context_get_state, "pa_context_get_state") &&
         library.bind(f.pa_context_new, "pa_context_new") &&
         library.bind(f.pa_context_unref, "pa_context_unref") &&
         library.bind(f.pa_mainloop_free, "pa_mainloop_free") &&
         library.bind(f.pa_mainloop_get_api, "pa_mainloop_get_api") &&
         library.bind(f.pa_mainloop_iterate, "pa_mainloop_iterate") &&
         library.bind(f.pa_mainloop_new, "pa_mainloop_new") &&
         library.bind(f.pa_mainloop_wakeup, "pa_mainloop_wakeup") &&
         library.bind(f.pa_operation_unref, "pa_operation_unref") &&
         library.bind(f.pa_stream_connect_record, "pa_stream_connect_record") &&
         library.bind(f.pa_stream_disconnect, "pa_stream_disconnect") &&
         library.bind(f.pa_stream_drop, "pa_stream_drop") &&
         library.bind(f.pa_stream_get_state, "pa_stream_get_state") &&
         library.bind(f.pa_stream_new, "pa_stream_new") && library.bind(f.pa_stream_peek, "pa_stream_peek") &&
         library.bind(f.pa_stream_readable_size, "pa_stream_readable_size") &&
         library.bind(f.pa_stream_set_read_callback, "pa_stream_set_read_callback") &&
         library.bind(f.pa_stream_unref, "pa_stream_unref") && library.bind(f.pa_strerror, "pa_strerror");
}

// Callers test the result before going through the table: record() turns a null into the
// missingLibrary outcome and touches no libpulse function.
const PulseAudioLibrary* PulseAudioLibrary::load() { return loadedTable<PulseAudioLibrary>(); }

}  // namespace cvl
