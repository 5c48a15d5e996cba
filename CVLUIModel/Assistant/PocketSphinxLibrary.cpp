/*
 * Fills the PocketSphinx function table by looking each function up by name in the opened library.
 */
#include "CVLUIModel/Assistant/PocketSphinxLibrary.h"

namespace cvl {

// The chain stops at the first name not found, leaving the later pointers null, so a table is
// usable only after true.
bool PocketSphinxLibrary::bindAll(const SharedLibrary& library, PocketSphinxLibrary& f) {
  return library.bind(f.cmd_ln_init, "cmd_ln_init") && library.bind(f.cmd_ln_free_r, "cmd_ln_free_r") &&
         library.bind(f.ps_args, "ps_args") && library.bind(f.ps_init, "ps_init") &&
         library.bind(f.ps_free, "ps_free") && library.bind(f.ps_start_utt, "ps_start_utt") &&
         library.bind(f.ps_process_raw, "ps_process_raw") &&
         library.bind(f.ps_get_in_speech, "ps_get_in_speech") && library.bind(f.ps_get_hyp, "ps_get_hyp") &&
         library.bind(f.ps_end_utt, "ps_end_utt");
}

const PocketSphinxLibrary* PocketSphinxLibrary::load() { return loadedTable<PocketSphinxLibrary>(); }

}  // namespace cvl
