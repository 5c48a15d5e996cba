/*
 * Keeps the window's state behind setters that return early when nothing changes, so a signal
 * means a new value, lock or sheet identity.
 */
#include "CVLUIModel/App/MainWindowState.h"

namespace cvl {

void MainWindowState::setEditor(std::optional<EditorTarget> target) {
  // With no editor open and none given, both ids are empty and equal, so closing twice notifies
  // once.
  const auto oldID = editor_ ? std::optional(editor_->id()) : std::nullopt;
  const auto newID = target ? std::optional(target->id()) : std::nullopt;
  if (oldID == newID) return;
  editor_ = std::move(target);
  emit editorChanged();
}

const MainWindowState::EditorFactory* MainWindowState::editorFactory(const EditorTarget& target) const {
  const auto found = editorFactories_.find(target.value.index());
  return found == editorFactories_.end() ? nullptr : &found->second;
}

void MainWindowState::setLock(AppLocking* lock) {
  if (lock_ == lock) return;
  // Without this, the former lock would go on raising isLockedChanged here.
  if (lock_) disconnect(lock_, nullptr, this, nullptr);
  lock_ = lock;
  if (lock_) connect(lock_, &AppLocking::isLockedChanged, this, &MainWindowState::isLockedChanged);
  emit isLockedChanged();
}

void MainWindowState::setSizeClass(std::optional<HorizontalSizeClass> sizeClass) {
  if (sizeClass_ == sizeClass) return;
  sizeClass_ = sizeClass;
  emit sizeClassChanged();
}

}  // namespace cvl
