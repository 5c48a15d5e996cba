#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "CVLBase/Core/UUID.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace cvl {

class AppModel;
class PasteUpload;

// Confirms, follows, retries or abandons one paste upload. `close` ends the sheet's life; it
// runs by itself once a running upload finishes. While the upload runs the sheet cannot be
// dismissed except through its "Cancel".
class PasteUploadSheet : public QDialog {
  Q_OBJECT

 public:
  PasteUploadSheet(std::shared_ptr<PasteUpload> upload, std::function<void()> close, QWidget* parent = nullptr);

  const std::shared_ptr<PasteUpload>& upload() const { return upload_; }
  // "Upload File to Server?", "Upload 3 Files to Server?", "Uploading…", "Uploaded", "Upload Failed".
  static QString heading(const PasteUpload& upload);
  QString headingText() const;
  // The buttons the phase offers, left to right.
  QStringList buttonTitles() const;
  // The buttons Escape and Return press in this phase; empty when the key presses none.
  QString escapeTitle() const;
  QString returnTitle() const;
  void press(const QString& title);
  // The failure shown, empty when none.
  QString errorText() const;
  QProgressBar* progress() const { return progress_; }
  // Per file: the name and, once assigned, the remote path (else empty), and the size text.
  struct Row {
    QString name;
    QString remotePath;
    QString size;
  };
  std::vector<Row> rows() const;

 signals:
  // The user dismissed the sheet without one of its buttons.
  void dismissed();

 public slots:
  void reject() override;

 private:
  struct RowLabels {
    QLabel* name;
    QLabel* path;
    QLabel* size;
  };

  void refresh();
  void phaseChanged();

  std::shared_ptr<PasteUpload> upload_;
  std::function<void()> close_;
  QLabel* heading_;
  std::vector<RowLabels> rows_;
  QProgressBar* progress_;
  QWidget* error_;
  QLabel* errorMessage_;
  std::vector<QPushButton*> buttons_;
  int lastPhase_;
};

// Presents the sheet over a session's content while the model's upload centre holds an upload
// for the session; a new upload for the session gets a new sheet.
class PasteUploadPresenter : public QObject {
  Q_OBJECT

 public:
  PasteUploadPresenter(AppModel& model, const UUID& sessionID, QWidget* content);
  ~PasteUploadPresenter() override;

  PasteUploadSheet* sheet() const { return sheet_; }

 private:
  void update();

  AppModel& model_;
  UUID sessionID_;
  QPointer<QWidget> content_;
  QPointer<PasteUploadSheet> sheet_;
};

}  // namespace cvl
