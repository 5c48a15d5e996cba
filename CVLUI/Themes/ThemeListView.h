#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>

#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUI/Themes/ThemeEditorView.h"
#include "CVLUI/Widgets/BusyCursor.h"
#include "CVLUIModel/Themes/ThemeDocument.h"
#include "CVLUIModel/Themes/ThemeLibrary.h"

class QMessageBox;
class QVBoxLayout;

namespace cvl {

class AppModel;

// The colour sample of a theme row: ANSI 1 to 6 on the background, opaque.
class ThemeSwatch : public QWidget {
  Q_OBJECT

 public:
  explicit ThemeSwatch(const TerminalTheme& theme, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {46, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TerminalTheme theme_;
};

// The settings page of themes: built-in and custom ones, with new, duplicate, edit, import,
// export and delete. Everything it changes goes through the model or its database; the rows
// follow the model's themes and settings.
class ThemeListView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int importLimit = 20;

  explicit ThemeListView(AppModel& model, QWidget* parent = nullptr);

  void newTheme();
  void editTheme(const ThemeEntry& entry);
  void duplicateTheme(const ThemeEntry& entry);
  // Encodes the theme and asks where to save it.
  void exportTheme(const ThemeEntry& entry);
  // Writes the encoded theme off the main thread; a failure shows the alert once it is known.
  void exportTo(const std::string& path);
  // True while an exported file is being written or imported files are being read.
  bool isWorking() const { return working_.isBusy(); }
  // Asks for confirmation; "Delete" runs `deleteTheme`.
  QMessageBox* confirmDelete(const ThemeEntry& entry);
  void deleteTheme();
  // Reads the files off the main thread, then imports and stores them in order, at most the
  // first 20; the alert names the files left out.
  void importThemes(const QStringList& paths);

  // The reference of the row marked "Default", none when no row is.
  std::optional<std::string> defaultReference() const;
  ThemeEditorView* editor() const { return editor_; }
  const std::optional<ThemeDocument>& exporting() const { return exporting_; }
  const std::string& exportName() const { return exportName_; }
  const std::optional<std::string>& message() const { return message_; }
  QWidget* rowFor(const std::string& reference) const;
  // The context menu's entries of a row.
  QStringList menuActions(const ThemeEntry& entry) const;

 private:
  void render();
  void setMessage(std::optional<std::string> message);
  void openEditor(std::optional<UUID> themeID, TerminalTheme theme);
  QWidget* makeRow(const ThemeEntry& entry, bool isDefault);

  AppModel& model_;
  QVBoxLayout* builtIn_;
  QVBoxLayout* custom_;
  QPointer<ThemeEditorView> editor_;
  std::optional<ThemeDocument> exporting_;
  BusyCursor working_{*this};
  std::string exportName_;
  std::optional<std::string> message_;
  std::optional<ThemeEntry> deleting_;
  QPointer<QMessageBox> alert_;
};

}  // namespace cvl
