#pragma once

#include <QDialog>
#include <memory>

#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/Assistant/SpeechDictation.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace cvl {

class AppModelAI;
class TerminalSession;

// The sheet in which the user describes a task, gets one proposed command for one session,
// reviews it and puts it on that session's input line. Nothing is ever run from here.
class AICommandView : public QDialog {
  Q_OBJECT

 public:
  AICommandView(AppModelAI& model, std::shared_ptr<TerminalSession> session,
                std::unique_ptr<AICommandRun> run, QWidget* parent = nullptr,
                SpeechDictation::Platform dictationPlatform = {});
  ~AICommandView() override;

  AICommandRun& run() const { return *run_; }
  SpeechDictation& dictation() const { return *dictation_; }

  void generate();
  void insert(bool force);
  void close();
  // Leaves the screen without letting the assistant forget the session.
  void withdraw();
  void toggleDictation();
  static QString riskText(AIRisk risk);
  QString serverText() const;
  // True when the dangerous-insert question is open.
  bool isAskingToConfirm() const { return confirmation_ != nullptr; }
  QWidget* confirmationBox() const { return confirmation_; }

  // The rendered parts, for tests and the screenshot.
  QPushButton* actionButton() const { return action_; }
  QPlainTextEdit* promptField() const { return prompt_; }
  QToolButton* dictateButton() const { return dictate_; }
  QLabel* commandLabel() const { return command_; }
  QLabel* dangerLabel() const { return danger_; }
  QLabel* sentLabel() const { return sentText_; }
  QLabel* redactionLabel() const { return redactions_; }
  QToolButton* sentToggle() const { return sentToggle_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void render();
  void renderResult();
  void renderSent();
  void askToConfirm();
  void stopEverything();

  AppModelAI& model_;
  bool withdrawing_ = false;
  bool finishing_ = false;
  std::shared_ptr<TerminalSession> session_;
  std::unique_ptr<AICommandRun> run_;
  std::unique_ptr<SpeechDictation> dictation_;

  QLabel* header_ = nullptr;
  QPlainTextEdit* prompt_ = nullptr;
  QToolButton* dictate_ = nullptr;
  QLabel* dictationProblem_ = nullptr;
  QCheckBox* attach_ = nullptr;
  QWidget* linesRow_ = nullptr;
  QComboBox* lines_ = nullptr;
  QPushButton* action_ = nullptr;

  QWidget* streaming_ = nullptr;
  QLabel* partial_ = nullptr;
  QWidget* done_ = nullptr;
  QLabel* command_ = nullptr;
  QLabel* danger_ = nullptr;
  QLabel* explanation_ = nullptr;
  QLabel* risk_ = nullptr;
  QWidget* failed_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* failedRetry_ = nullptr;

  QToolButton* sentToggle_ = nullptr;
  QWidget* sent_ = nullptr;
  QLabel* sentText_ = nullptr;
  QLabel* redactions_ = nullptr;
  QLabel* sentNote_ = nullptr;
  QWidget* confirmation_ = nullptr;
};

}  // namespace cvl
