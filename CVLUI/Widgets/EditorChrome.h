#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cvl {

// The common frame of editor sheets: the editor's form rows, an error row, "Cancel" and one
// confirming button. The confirming action returns true when its work is done; then the sheet
// closes, otherwise it stays open and the editor tells why through the error. An action whose
// work runs off the main thread reports through `finish` instead; meanwhile the sheet shows that
// it works and the button stays disabled.
class EditorChrome : public QDialog {
  Q_OBJECT

 public:
  using AsyncAction = std::function<void(std::function<void(bool done)> finish)>;

  EditorChrome(const QString& title, const QString& actionTitle, std::function<bool()> action,
               QWidget* parent = nullptr);
  EditorChrome(const QString& title, const QString& actionTitle, AsyncAction action,
               QWidget* parent = nullptr);

  // The form rows go into this layout.
  QVBoxLayout* content() const { return content_; }
  void setActionDisabled(bool disabled);
  void setError(const std::optional<QString>& error);
  std::optional<QString> error() const;
  bool isWorking() const { return working_; }

  QPushButton* actionButton() const { return action_; }
  QPushButton* cancelButton() const { return cancel_; }

  QSize sizeHint() const override { return {520, 560}; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void confirm();
  void setWorking(bool working);

  AsyncAction run_;
  bool disabled_ = false;
  bool working_ = false;
  QWidget* progress_;
  QVBoxLayout* content_;
  QWidget* errorRow_;
  QLabel* errorText_;
  QPushButton* cancel_;
  QPushButton* action_;
};

}  // namespace cvl
