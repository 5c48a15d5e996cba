#pragma once

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_rc.h>
#include <tss2/tss2_tctildr.h>

#include <string>

namespace cvl {

// The TPM Software Stack functions TPM keys use, from its libraries opened on first use (the
// marshalling library comes with ESAPI, which depends on it).
struct TPMLibrary {
  static constexpr const char* esysSoname = "libtss2-esys.so.0";
  static constexpr const char* rcSoname = "libtss2-rc.so.0";
  static constexpr const char* tctiLoaderSoname = "libtss2-tctildr.so.0";

  decltype(&::Esys_Initialize) Esys_Initialize = nullptr;
  decltype(&::Esys_Finalize) Esys_Finalize = nullptr;
  decltype(&::Esys_Free) Esys_Free = nullptr;
  decltype(&::Esys_FlushContext) Esys_FlushContext = nullptr;
  decltype(&::Esys_CreatePrimary) Esys_CreatePrimary = nullptr;
  decltype(&::Esys_Create) Esys_Create = nullptr;
  decltype(&::Esys_Load) Esys_Load = nullptr;
  decltype(&::Esys_Sign) Esys_Sign = nullptr;
  decltype(&::Esys_GetCapability) Esys_GetCapability = nullptr;
  decltype(&::Tss2_MU_TPM2B_PUBLIC_Marshal) Tss2_MU_TPM2B_PUBLIC_Marshal = nullptr;
  decltype(&::Tss2_MU_TPM2B_PUBLIC_Unmarshal) Tss2_MU_TPM2B_PUBLIC_Unmarshal = nullptr;
  decltype(&::Tss2_MU_TPM2B_PRIVATE_Marshal) Tss2_MU_TPM2B_PRIVATE_Marshal = nullptr;
  decltype(&::Tss2_MU_TPM2B_PRIVATE_Unmarshal) Tss2_MU_TPM2B_PRIVATE_Unmarshal = nullptr;
  decltype(&::Tss2_RC_Decode) Tss2_RC_Decode = nullptr;
  decltype(&::Tss2_TctiLdr_Initialize) Tss2_TctiLdr_Initialize = nullptr;
  decltype(&::Tss2_TctiLdr_Finalize) Tss2_TctiLdr_Finalize = nullptr;

  // The table, loaded once; none when a library or one of its functions is missing.
  static const TPMLibrary* load();
  // The first library that could not be opened or lacks a function, else empty.
  static std::string missingSoname();
};

}  // namespace cvl
