#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "CVLUI/Session/SessionCard.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;

namespace cvl {

class AppModel;
class TerminalSession;

// What a server's clipboard write would copy: its start with control characters written as escapes,
// cut to `lengthLimit` characters, and its length in characters.
std::string clipboardWritePreview(const std::string& text, int lengthLimit);
// "3 more writes were refused while this question was open", or empty for none.
std::string refusedWritesText(int refusedWrites);

// Over a session whose server asked to write the clipboard: who asks, what would be copied, and
// the three answers. Visible only while the session has a pending write.
class RemoteClipboardBanner : public SessionCard {
  Q_OBJECT

 public:
  RemoteClipboardBanner(AppModel& model, std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

  // "<host label or session title> wants to copy to your clipboard".
  QString message() const;
  // The pending write's `clipboardWritePreview`, then its `refusedWritesText` on a line of its own.
  QString preview() const;
  QPushButton* button(int index) const;
  // The buttons in a row when they fit the width available to the banner, else in a column.
  void fitButtons(int available);

 private:
  void refresh();

  AppModel& model_;
  std::shared_ptr<TerminalSession> session_;
  QLabel* message_;
  QLabel* preview_;
  QBoxLayout* buttons_;
  QPushButton* allowOnce_;
  QPushButton* always_;
  QPushButton* deny_;
};

// The rows of the settings window's Terminal section that set the clipboard-write mode.
class RemoteClipboardSettingsRows : public QWidget {
  Q_OBJECT

 public:
  explicit RemoteClipboardSettingsRows(AppModel& model, QWidget* parent = nullptr);

  QComboBox* picker() const { return picker_; }
  // Absent while no host answer is remembered.
  QPushButton* forgetButton() const { return forget_; }

 private:
  void refresh();

  AppModel& model_;
  QComboBox* picker_;
  QPushButton* forget_;
};

}  // namespace cvl
