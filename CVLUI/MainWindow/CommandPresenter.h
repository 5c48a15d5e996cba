#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "CVLCore/Vault/SSHConfigExporter.h"
#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/Commands/PaletteRows.h"
#include "CVLUI/Widgets/BusyCursor.h"
#include "CVLUIModel/Commands/NavigationState.h"

class QDialog;
class QMainWindow;
class QString;

namespace cvl {

class AppModel;
class RootView;

// The main window's side of the commands: presents the palette while the navigation state
// asks for it and the app is unlocked, carries out the model's requests with the window's sheets, and tells the model
// which requests the window can carry out.
class CommandPresenter : public QObject {
  Q_OBJECT

 public:
  explicit CommandPresenter(RootView& root);

  bool canRequest(const PaletteAction& action) const;
  void carryOut(const NavigationState::Request& request);

  QDialog* paletteSheet() const { return sheet_; }
  CommandPaletteView* palette() const { return palette_; }
  const PaletteRows& paletteRows() const { return paletteRows_; }
  // Whether the window has room for the session side panel that the toggle command hides.
  bool hasSidePanel() const;
  // The file the export is written to; none: cancelled. Defaults to the save dialog.
  std::function<std::optional<QString>(const QString& suggestedName)> chooseExportFile;
  // Says what a finished export wrote and what it left out. Defaults to a message box.
  std::function<void(const QString& written, const QString& leftOut)> confirmExport;
  // True while an exported file is being written.
  bool isExporting() const { return exporting_.isBusy(); }

 private:
  void updatePalette();
  void takeRequest();
  void saveSessionAsHost();
  void exportSSHConfig();
  void confirmWritten(const SSHConfigExporter::Result& result, const std::string& leftOutText,
                      const QString& path);

  RootView& root_;
  AppModel& model_;
  // Over the window while an export's file is written.
  BusyCursor exporting_;
  QPointer<QDialog> sheet_;
  // Kept while the window stands, so that opening the palette shows rows already prepared.
  PaletteRows paletteRows_;
  QPointer<CommandPaletteView> palette_;
  std::optional<PaletteAction> chosen_;
};

// The menu bar, the key filter and the presenter on the window, and the model's lock hook.
CommandPresenter* installCommands(QMainWindow& window, RootView& root);

}  // namespace cvl
