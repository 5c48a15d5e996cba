#pragma once

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <variant>

#include "CVLUIModel/App/EditorTarget.h"
#include "CVLUIModel/Lock/AppLocking.h"

class QDialog;
class QWidget;

namespace cvl {

// The width class of the window; the desktop has none, which counts as not compact.
enum class HorizontalSizeClass { compact, regular };

// What the main window keeps beside the application model: the open editor target, the app
// lock it follows, and whether the start-up error has been acknowledged.
class MainWindowState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const std::optional<EditorTarget>& editor() const { return editor_; }
  // Notifies when the sheet identity changes; a target with the open identity keeps the sheet.
  void setEditor(std::optional<EditorTarget> target);

  AppLocking* lock() const { return lock_; }
  void setLock(AppLocking* lock);
  bool isLocked() const { return lock_ && lock_->isLocked(); }

  bool startupErrorAcknowledged = false;

  const std::optional<HorizontalSizeClass>& sizeClass() const { return sizeClass_; }
  void setSizeClass(std::optional<HorizontalSizeClass> sizeClass);
  bool isCompact() const { return sizeClass_ == HorizontalSizeClass::compact; }

  // The editors the window can open, by the target's case; a case without one opens the
  // shared empty sheet. The dialog is parented to `parent` and reports through `finished`.
  using EditorFactory = std::function<QDialog*(const EditorTarget& target, QWidget* parent)>;
  template <class Case>
  void registerEditor(EditorFactory factory) {
    editorFactories_[caseIndex<Case>()] = std::move(factory);
  }
  const EditorFactory* editorFactory(const EditorTarget& target) const;

 signals:
  void editorChanged();
  void isLockedChanged();
  void sizeClassChanged();

 private:
  template <class Case, std::size_t I = 0>
  static constexpr std::size_t caseIndex() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, EditorTarget::Case>, Case>) {
      return I;
    } else {
      return caseIndex<Case, I + 1>();
    }
  }

  std::optional<EditorTarget> editor_;
  std::map<std::size_t, EditorFactory> editorFactories_;
  QPointer<AppLocking> lock_;
  std::optional<HorizontalSizeClass> sizeClass_;
};

// A view that keeps a main window's state (the root view); the views over it find it among their
// ancestors.
class MainWindowStateOwner {
 public:
  virtual ~MainWindowStateOwner() = default;
  virtual MainWindowState& state() = 0;
};

}  // namespace cvl
