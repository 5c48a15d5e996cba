#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUI/Widgets/EditorChrome.h"
#include "CVLUIModel/Hosts/SSHConfigImport.h"

class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class AppModel;
class GroupPicker;
class MainWindowState;

// The sheet that fills the library from an OpenSSH client configuration, chosen as a file or
// pasted: a preview with a check box per host, then the ticked hosts are imported into a group.
class SSHConfigImportView : public EditorChrome {
  Q_OBJECT

 public:
  explicit SSHConfigImportView(AppModel& model, QWidget* parent = nullptr);

  // The file the dialog picked: a path, none when it was closed without a choice.
  std::function<std::optional<QString>()> chooseFile;

  // Replaces the preview with the text's hosts; a blank text clears it.
  void parse(const std::string& text);
  void handlePickedFile(const std::optional<QString>& path);
  // Reads the file off the main thread, then parses it; only a regular file within the
  // parser's limit is read. `loadFinished` follows on every path.
  void loadFile(const QString& path);
  bool isLoading() const { return loading_; }
  bool importSelected();

  const std::optional<SSHConfigImport>& preview() const { return preview_; }
  void setSelected(std::size_t index, bool selected);
  const std::optional<UUID>& groupID() const { return groupID_; }
  void setGroupID(const std::optional<UUID>& groupID);

  QPushButton* chooseButton() const { return choose_; }
  QPlainTextEdit* pasteField() const { return pasted_; }
  GroupPicker* groupPicker() const { return group_; }
  // The toggles of the host rows, in row order.
  const std::vector<QCheckBox*>& rowToggles() const { return toggles_; }
  // The texts of the preview's sections, for tests.
  QStringList previewTexts() const;
  QSize sizeHint() const override { return {560, 640}; }

  // One line of "Skipped Lines"; a skipped Host or Match block names the keywords it holds.
  static QString skippedLineText(const SSHConfigWarning& warning, const std::string& text);
  static constexpr const char* tooLargeText = "The file is too large to be an SSH config.";
  static constexpr const char* notUTF8Text = "The file is not UTF-8 text.";
  static constexpr const char* notRegularText = "Only a regular file can be read as an SSH config.";
  static constexpr const char* unreadableText = "The file could not be read.";

 signals:
  void loadFinished();

 private:
  void fileRead(TaskResult<Bytes> result);
  void render();
  void refreshAction();
  void fitPasteField();

  AppModel& model_;
  std::optional<SSHConfigImport> preview_;
  // The text the preview was read from.
  std::string previewText_;
  std::optional<UUID> groupID_;
  bool loading_ = false;
  bool clearingPaste_ = false;
  QPushButton* choose_;
  QPlainTextEdit* pasted_;
  QWidget* previewArea_;
  QVBoxLayout* previewLayout_;
  GroupPicker* group_;
  std::vector<QCheckBox*> toggles_;
};

// Opens this sheet for the OpenSSH configuration import target.
void registerSSHConfigImportView(AppModel& model, MainWindowState& state);

}  // namespace cvl
