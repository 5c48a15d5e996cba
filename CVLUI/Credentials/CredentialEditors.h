#pragma once

namespace cvl {

class AppModel;
class MainWindowState;

// Registers the identity, key import and generation, hardware-key and install-key sheets as
// the main window's editors for their target cases.
void registerCredentialEditors(AppModel& model, MainWindowState& state);

}  // namespace cvl
