#pragma once

#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CVLTerminal/Session/TerminalDroppedItem.h"
#include "CVLTerminal/View/SuggestionPopupView.h"
#include "CVLTerminal/View/TerminalAutocompleting.h"
#include "CVLTerminal/View/TerminalEngineView.h"

namespace cvl {

class TerminalSession;

// The terminal view of every session: the engine view with the context menu, paste routing,
// file drops, zoom, Option as Meta, the suggestion popup and marked emulator output.
class CVLTerminalView : public TerminalEngineView {
  Q_OBJECT

 public:
  enum class MagnifyPhase { none, mayBegin, began, changed, stationary, ended, cancelled };

  explicit CVLTerminalView(const QRect& frame = QRect(0, 0, 640, 384), QWidget* parent = nullptr);
  // A view of a given engine.
  CVLTerminalView(std::shared_ptr<TerminalEngine> engine, const QRect& frame, QWidget* parent = nullptr);
  ~CVLTerminalView() override;

  // The session's view: the one attached to it, else a new one of its engine, attached to it and
  // deleted with it.
  static CVLTerminalView* of(TerminalSession& session);

  // Set by the session; each returns true when it has taken what it was given.
  std::function<bool(const std::string&)> onPasteRequest;
  std::function<void(double)> onZoom;
  std::function<bool(const std::vector<TerminalDroppedItem>&)> onFileDrop;
  double pinchBase = 12;
  double pinchScale = 0;
  std::weak_ptr<TerminalAutocompleting> autocomplete;

  SuggestionPopupView* suggestionPopup() const { return suggestionPopup_; }
  bool hasSuggestionKeyMonitor() const { return suggestionKeyMonitor_ != nullptr; }
  // True only while bytes the emulator produced by itself are handed to the delegate.
  bool isSendingTerminalBytes() const { return isSendingTerminalBytes_; }

  static QStringList acceptedDragTypes();

  // Follows the current terminal preferences.
  void preferencesChanged();
  // The context menu with the current texts.
  QMenu* menuForEvent();
  void pasteFrom(QClipboard::Mode mode) override;
  void magnify(MagnifyPhase phase, double magnification);
  // Shows, refills or hides the popup for the suggested commands, best first.
  void showSuggestions(const std::vector<std::string>& commands, const std::string& typedText);
  void acceptTopSuggestion();
  // The drag decision and the drop, on the pasteboard of a drag.
  Qt::DropAction dragOperation(const QMimeData& pasteboard) const;
  bool performDrop(const QMimeData& pasteboard);
  // The key-down rule of the suggestion popup; true when the key is consumed.
  bool handleSuggestionKey(QObject* receiver, const QKeyEvent& event);

 protected:
  void emulatorOutput(Bytes bytes) override;
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void zoomTo(double size);
  void removeSuggestionKeyMonitor();

  QPointer<SuggestionPopupView> suggestionPopup_;
  std::unique_ptr<QObject> suggestionKeyMonitor_;
  bool isSendingTerminalBytes_ = false;
  QMenu* menu_;
  int preferencesObserver_ = 0;
  int zoomWheelRemainder_ = 0;  // Ctrl+wheel movement short of a notch
};

}  // namespace cvl
