#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "CVLUIModel/App/PendingPrompt.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class AppModel;

// The frame the prompt views share: a padded vertical stack whose default action answers
// Return and whose cancel action, when it has one, answers Escape. A view without a cancel
// action swallows Escape, so the sheet around it cannot be closed by the key.
class PromptView : public QWidget {
  Q_OBJECT

 public:
  explicit PromptView(QWidget* parent = nullptr);

  virtual void defaultAction() = 0;
  virtual bool hasCancelAction() const { return true; }
  virtual void cancelAction() {}
  // Whether the sheet around the view may also be closed without a choice (its frame's close).
  virtual bool isDismissible() const { return hasCancelAction(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QVBoxLayout* rows() const { return rows_; }
  QPushButton* addButton(const QString& title, std::function<void()> action);

 private:
  QVBoxLayout* rows_;
};

class HostKeyPromptView : public PromptView {
  Q_OBJECT

 public:
  HostKeyPromptView(HostKeyPrompt request, std::function<void(HostKeyUserChoice)> choose,
                    QWidget* parent = nullptr);

  bool isChanged() const;
  void defaultAction() override;
  // A changed key is answered only by a choice: Escape picks Cancel, its default.
  bool isDismissible() const override { return !isChanged(); }
  void cancelAction() override;

 private:
  void addFingerprintBox(const QString& caption, const std::string& fingerprint);

  HostKeyPrompt request_;
  std::function<void(HostKeyUserChoice)> choose_;
};

class PasswordPromptView : public PromptView {
  Q_OBJECT

 public:
  PasswordPromptView(PasswordRequest request, std::function<void(std::optional<PasswordAnswer>)> answer,
                     QWidget* parent = nullptr);

  // Answers with the secret exactly as typed; nothing while it is empty.
  void submit();
  void defaultAction() override { submit(); }
  void cancelAction() override;

  QLineEdit* secretField() const { return secret_; }
  QCheckBox* saveToggle() const { return save_; }
  QPushButton* connectButton() const { return connect_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  PasswordRequest request_;
  std::function<void(std::optional<PasswordAnswer>)> answer_;
  QLineEdit* secret_;
  QCheckBox* save_ = nullptr;
  QPushButton* connect_;
};

class KeyboardInteractivePromptView : public PromptView {
  Q_OBJECT

 public:
  KeyboardInteractivePromptView(KeyboardInteractiveRequest request,
                                std::function<void(std::optional<std::vector<SecretBytes>>)> answer,
                                QWidget* parent = nullptr);

  // Moves to the next field, or answers from the last one.
  void advance();
  void defaultAction() override;
  void cancelAction() override;

  const std::vector<QLineEdit*>& fields() const { return fields_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::optional<std::size_t> focusedIndex() const;
  void answerAll();

  KeyboardInteractiveRequest request_;
  std::function<void(std::optional<std::vector<SecretBytes>>)> answer_;
  std::vector<QLineEdit*> fields_;
};

class AgentUsePromptView : public PromptView {
  Q_OBJECT

 public:
  AgentUsePromptView(AgentUseRequest request, std::function<void(AgentUseChoice)> choose,
                     QWidget* parent = nullptr);

  void defaultAction() override;
  void cancelAction() override;

 private:
  std::function<void(AgentUseChoice)> choose_;
};

// The window-modal sheet of one queued question. Every answer goes through the model; a sheet
// that goes away while its question is still queued answers the refusal, so no connection
// waits for ever. A changed host key can only be closed by its buttons.
class PromptSheet : public QDialog {
  Q_OBJECT

 public:
  PromptSheet(AppModel& model, PendingPrompt prompt, QWidget* parent = nullptr);
  ~PromptSheet() override;

  const PendingPrompt& prompt() const { return prompt_; }
  PromptView* content() const { return content_; }
  bool isDismissible() const;

  // Answers the refusal when the prompt is still queued.
  void cancelIfPending();

  void reject() override;
  void done(int result) override;
  // Shown window-modal, except an agent question, which leaves its window free.
  void open() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool holdsWindow() const;
  void respond(PendingPrompt::Response response);

  QPointer<AppModel> model_;
  PendingPrompt prompt_;
  PromptView* content_ = nullptr;
};

// Shows the questions of one background job, which the main window's prompt sheet leaves
// alone, as sheets over the job's own window: the first queued one at a time, each gone once
// answered or withdrawn. Going away, it closes its sheet, which refuses a question still asked.
class JobPromptSheets : public QObject {
  Q_OBJECT

 public:
  // The sheets go over the window of `anchor`, which also owns this object.
  JobPromptSheets(AppModel& model, QWidget* anchor, std::optional<UUID> jobID = std::nullopt);
  ~JobPromptSheets() override;

  void setJobID(std::optional<UUID> jobID);
  PromptSheet* sheet() const { return sheet_; }

 private:
  void follow();

  AppModel& model_;
  QWidget* anchor_;
  std::optional<UUID> jobID_;
  QPointer<PromptSheet> sheet_;
};

}  // namespace cvl
