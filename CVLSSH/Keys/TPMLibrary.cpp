#include "CVLSSH/Keys/TPMLibrary.h"

#include "CVLBase/System/SharedLibrary.h"

namespace cvl {

namespace {

struct Loaded {
  TPMLibrary functions;
  std::string missing;
};

const Loaded& loaded() {
  static const Loaded result = [] {
    static const SharedLibrary esys(TPMLibrary::esysSoname);
    static const SharedLibrary rc(TPMLibrary::rcSoname);
    static const SharedLibrary tcti(TPMLibrary::tctiLoaderSoname);
    Loaded out;
    auto& f = out.functions;
    if (!(esys.bind(f.Esys_Initialize, "Esys_Initialize") && esys.bind(f.Esys_Finalize, "Esys_Finalize") &&
          esys.bind(f.Esys_Free, "Esys_Free") && esys.bind(f.Esys_FlushContext, "Esys_FlushContext") &&
          esys.bind(f.Esys_CreatePrimary, "Esys_CreatePrimary") && esys.bind(f.Esys_Create, "Esys_Create") &&
          esys.bind(f.Esys_Load, "Esys_Load") && esys.bind(f.Esys_Sign, "Esys_Sign") &&
          esys.bind(f.Esys_GetCapability, "Esys_GetCapability") &&
          esys.bind(f.Tss2_MU_TPM2B_PUBLIC_Marshal, "Tss2_MU_TPM2B_PUBLIC_Marshal") &&
          esys.bind(f.Tss2_MU_TPM2B_PUBLIC_Unmarshal, "Tss2_MU_TPM2B_PUBLIC_Unmarshal") &&
          esys.bind(f.Tss2_MU_TPM2B_PRIVATE_Marshal, "Tss2_MU_TPM2B_PRIVATE_Marshal") &&
          esys.bind(f.Tss2_MU_TPM2B_PRIVATE_Unmarshal, "Tss2_MU_TPM2B_PRIVATE_Unmarshal"))) {
      out.missing = TPMLibrary::esysSoname;
    } else if (!(rc.bind(f.Tss2_RC_Decode, "Tss2_RC_Decode"))) {
      out.missing = TPMLibrary::rcSoname;
    } else if (!(tcti.bind(f.Tss2_TctiLdr_Initialize, "Tss2_TctiLdr_Initialize") &&
                 tcti.bind(f.Tss2_TctiLdr_Finalize, "Tss2_TctiLdr_Finalize"))) {
      out.missing = TPMLibrary::tctiLoaderSoname;
    }
    return out;
  }();
  return result;
}

}  // namespace

const TPMLibrary* TPMLibrary::load() { return loaded().missing.empty() ? &loaded().functions : nullptr; }

std::string TPMLibrary::missingSoname() { return loaded().missing; }

}  // namespace cvl
