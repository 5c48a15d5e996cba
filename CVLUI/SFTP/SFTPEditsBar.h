/*
 * Declares the bar of files being edited and its rows, which both hold a reference to the same
 * external editor, so that editor must outlive them. The bar decides which rows exist; a row only
 * displays its file and sends choices back.
 */
#pragma once

#include <QWidget>
#include <map>

#include "CVLUIModel/SFTP/SFTPExternalEditor.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace cvl {

// One remote file open in a local application, with its state and choices.
class SFTPEditRow : public QWidget {
  Q_OBJECT

 public:
  SFTPEditRow(SFTPExternalEditor& editor, const SFTPExternalEditor::EditedFile& file,
              QWidget* parent = nullptr);
  // Must be given the same file the row was made for, since id_ stays as it was.
  void update(const SFTPExternalEditor::EditedFile& file);
  static QString statusText(const SFTPExternalEditor::EditedFile& file);

  QLabel* statusLabel() const { return status_; }
  QPushButton* overwriteButton() const { return overwrite_; }
  QPushButton* useServerButton() const { return useServer_; }
  QToolButton* stopButton() const { return stop_; }

 private:
  SFTPExternalEditor& editor_;
  UUID id_;
  std::filesystem::path localURL_;
  QLabel* symbol_;
  QLabel* name_;
  QLabel* status_;
  QPushButton* overwrite_;
  QPushButton* useServer_;
  QToolButton* reveal_;
  QToolButton* stop_;
};

// The files of one external editor, one row each.
class SFTPEditsBar : public QWidget {
  Q_OBJECT

 public:
  explicit SFTPEditsBar(SFTPExternalEditor& editor, QWidget* parent = nullptr);
  SFTPEditRow* row(const UUID& id) const;

 private:
  void rebuild();

  SFTPExternalEditor& editor_;
  QVBoxLayout* rows_;
  // Rows are owned by the bar as their Qt parent; these are plain pointers, cleared whenever the
  // rows are replaced.
  std::map<UUID, SFTPEditRow*> byID_;
  // The ids in the order last shown, kept because the map sorts by id and loses that order.
  std::vector<UUID> order_;
};

}  // namespace cvl
