#pragma once

#include <pocketsphinx.h>

#include "CVLBase/System/SharedLibrary.h"

namespace cvl {

// The PocketSphinx functions dictation uses, from the library opened on first use.
struct PocketSphinxLibrary {
  static constexpr const char* soname = "libpocketsphinx.so.3";

  decltype(&::cmd_ln_init) cmd_ln_init = nullptr;
  decltype(&::cmd_ln_free_r) cmd_ln_free_r = nullptr;
  decltype(&::ps_args) ps_args = nullptr;
  decltype(&::ps_init) ps_init = nullptr;
  decltype(&::ps_free) ps_free = nullptr;
  decltype(&::ps_start_utt) ps_start_utt = nullptr;
  decltype(&::ps_process_raw) ps_process_raw = nullptr;
  decltype(&::ps_get_in_speech) ps_get_in_speech = nullptr;
  decltype(&::ps_get_hyp) ps_get_hyp = nullptr;
  decltype(&::ps_end_utt) ps_end_utt = nullptr;

  // The table, loaded once; none when the library or one of its functions is missing.
  static const PocketSphinxLibrary* load();
  static bool bindAll(const SharedLibrary& library, PocketSphinxLibrary& table);
};

}  // namespace cvl
