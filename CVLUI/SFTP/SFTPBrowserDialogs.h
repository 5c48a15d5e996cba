#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CVLUIModel/SFTP/SFTPBrowserModel.h"

namespace cvl {

// The questions of one browser window: the name of a new folder, a path to go to, a new name,
// whether to delete entries and whether to replace existing items. Each shows while its state
// holds a value and clears it when it closes; the confirming buttons call the model without
// waiting. Nothing is validated here: the model refuses bad names itself.
class SFTPBrowserDialogs : public QObject {
  Q_OBJECT

 public:
  struct Renaming {
    SFTPEntry entry;
    std::string name;
  };
  struct PendingUploads {
    std::vector<std::filesystem::path> urls;
    bool scoped = false;
    std::vector<std::string> conflicts;
  };
  using StartUpload = std::function<void(const std::vector<std::filesystem::path>&, bool)>;

  SFTPBrowserDialogs(SFTPBrowserModel& browser, QWidget* window, StartUpload startUpload);

  void setNewFolder(std::optional<std::string> name);
  void setGoTo(std::optional<std::string> path);
  void setRenaming(std::optional<Renaming> renaming);
  void setDeleting(std::vector<SFTPEntry> entries);
  void setPendingUploads(std::optional<PendingUploads> uploads);

  const std::optional<std::string>& newFolder() const { return newFolder_; }
  const std::optional<std::string>& goTo() const { return goTo_; }
  const std::optional<Renaming>& renaming() const { return renaming_; }
  const std::vector<SFTPEntry>& deleting() const { return deleting_; }
  const std::optional<PendingUploads>& pendingUploads() const { return pendingUploads_; }
  // The dialog on screen, if any.
  QDialog* current() const { return current_; }

  static QString deleteTitle(const std::vector<SFTPEntry>& entries);
  static QString deleteMessage(const std::vector<SFTPEntry>& entries);
  static QString replaceMessage(const std::vector<std::string>& conflicts);

 private:
  QDialog* textAlert(const QString& title, const QString& message, const QString& placeholder,
                     const QString& text, const QString& confirm,
                     std::function<void(const std::string&)> typed, std::function<void()> confirmed,
                     std::function<void()> closed);
  QDialog* confirmation(const QString& title, const QString& message, const QString& confirm,
                        std::function<void()> confirmed, std::function<void()> closed);
  void show(QDialog* dialog);

  SFTPBrowserModel& browser_;
  QWidget* window_;
  StartUpload startUpload_;
  std::optional<std::string> newFolder_;
  std::optional<std::string> goTo_;
  std::optional<Renaming> renaming_;
  std::vector<SFTPEntry> deleting_;
  std::optional<PendingUploads> pendingUploads_;
  QPointer<QDialog> current_;
};

}  // namespace cvl
