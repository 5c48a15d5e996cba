#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "CVLUIModel/SFTP/SFTPBrowserStore.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace cvl {

class SFTPBrowserDialogs;
class SFTPEditsBar;
class SFTPFileListView;
class SFTPPathBar;
class SFTPTransfersView;
namespace SFTPViewSupport {
class EmptyState;
}

// Shows the connection questions whose session id is the browser's id over `window`, until
// the browser closes. Supplied by the application, which owns the questions.
using SFTPPromptPresenter = std::function<void(QWidget* window, const UUID& browserID)>;

// The window of one SFTP browser: toolbar, path bar, the file list by connection phase, the
// edits bar, the message banner and the transfers panel. Every action goes to the model, the
// store, the queue or the external editor.
class SFTPBrowserView : public QWidget {
  Q_OBJECT

 public:
  SFTPBrowserView(SFTPBrowserStore& store, SFTPBrowserModel& browser, QWidget* parent = nullptr);

  SFTPBrowserModel& browser() const { return browser_; }
  bool showingTransfers() const { return showingTransfers_; }
  void setShowingTransfers(bool showing);
  SFTPBrowserDialogs& dialogs() const { return *dialogs_; }
  SFTPFileListView* fileList() const { return fileList_; }
  SFTPPathBar* pathBar() const { return pathBar_; }
  SFTPTransfersView* transfersView() const { return transfersView_; }
  SFTPEditsBar* editsBar() const { return editsBar_; }
  QWidget* banner() const { return banner_; }
  QAction* closeAction() const { return close_; }
  QAction* upAction() const { return up_; }
  QAction* transfersAction() const { return transfersToggle_; }
  QMenu* moreMenu() const { return more_; }
  // The page shown for the phase: connecting, list, closed or failed.
  QWidget* currentPage() const;
  SFTPViewSupport::EmptyState* failedPage() const { return failed_; }

  // Uploads chosen or dropped files, asking first when names exist already.
  void requestUpload(const std::vector<std::filesystem::path>& urls, bool scoped);
  // Uploads without asking.
  void startUpload(const std::vector<std::filesystem::path>& urls, bool scoped);
  void requestDownload(const std::vector<SFTPEntry>& entries);
  // The panel that picks local files to upload.
  void chooseUploads();
  void edit(const SFTPEntry& entry, bool chooseApplication);
  // "Close", and what every way of dismissing the window does.
  void closeBrowser();

 private:
  void buildToolbar(QToolBar* toolbar);
  void updatePhase();
  void updateTransfersToggle();

  SFTPBrowserStore& store_;
  SFTPBrowserModel& browser_;
  bool showingTransfers_ = false;
  SFTPBrowserDialogs* dialogs_;
  QAction* close_ = nullptr;
  QAction* up_ = nullptr;
  QAction* upload_ = nullptr;
  QAction* moreAction_ = nullptr;
  QAction* transfersToggle_ = nullptr;
  QMenu* more_ = nullptr;
  SFTPPathBar* pathBar_;
  QWidget* pathDivider_;
  QStackedWidget* pages_;
  QWidget* connecting_;
  QLabel* connectingLabel_;
  SFTPFileListView* fileList_;
  SFTPViewSupport::EmptyState* closed_;
  SFTPViewSupport::EmptyState* failed_;
  QWidget* editsDivider_;
  SFTPEditsBar* editsBar_;
  QWidget* banner_;
  QLabel* bannerText_;
  QWidget* transfersDivider_;
  QWidget* transfersPanel_;
  SFTPTransfersView* transfersView_;
};

// Shows the store's presented browser in a window over `parent`; dismissing the window, by any
// means, closes the browser through the store, and the window goes when the store presents
// another browser or none. Answers the window, or none when nothing is presented.
QDialog* presentSFTPBrowser(SFTPBrowserStore& store, QWidget* parent, SFTPPromptPresenter prompts = {});

// Opens the files of a stored host: its browser (reused, or made with `makeSFTPBrowser`) is
// presented and connected, and shown in its window over `parent`, raised when already open.
QDialog* openHostFiles(SFTPBrowserStore& store, AppModel& model, const UUID& hostID, QWidget* parent,
                       const SFTPBrowserPrompts& prompts, SFTPPromptPresenter presenter = {});

}  // namespace cvl
