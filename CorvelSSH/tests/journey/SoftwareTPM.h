#pragma once

#include <gtest/gtest.h>

#include <QToolButton>
#include <memory>

#include "CVLTestSupport/Peers/SwtpmServer.h"
#include "CVLUI/Credentials/HardwareKeySheetView.h"
#include "CVLUI/Credentials/KeysView.h"

namespace cvl::testing {

// A journey over a software TPM of its own, chosen as a user's machine chooses its TPM.
template <class Base>
class WithSoftwareTPM : public Base {
 protected:
  void SetUp() override {
    if (auto reason = SwtpmServer::skipReason()) GTEST_SKIP() << *reason;
    tpm = std::make_unique<SwtpmServer>();
    selected = std::make_unique<SwtpmServer::Selected>(*tpm);
    Base::SetUp();
  }
  void TearDown() override {
    Base::TearDown();
    selected.reset();
    tpm.reset();
  }
  // Keys → Add → "New TPM Key…", once the sheet has asked the TPM and offers Create; none when
  // it does not.
  HardwareKeySheetView* openTPMKeySheet() {
    auto* keys = this->showKeys();
    if (!keys) return nullptr;
    this->chooseFromMenu(keys->template findChild<QToolButton*>("add"), "New TPM Key…");
    auto* sheet = this->template waitForWindow<HardwareKeySheetView>();
    if (!sheet || !this->waitForButton(sheet, "Create")) {
      ADD_FAILURE() << "no TPM key sheet offers Create: "
                    << (sheet ? sheet->error().value_or("").toStdString() : "") << tpm->log();
      return nullptr;
    }
    return sheet;
  }

  std::unique_ptr<SwtpmServer> tpm;
  std::unique_ptr<SwtpmServer::Selected> selected;
};

}  // namespace cvl::testing
