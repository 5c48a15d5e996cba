#pragma once

#include <QDialog>

#include "CVLUIModel/App/EditorTarget.h"

namespace cvl {

// The sheet every editor of the main window opens in. An editor whose view is not part of
// this build shows the shared empty state instead.
class EditorSheet : public QDialog {
  Q_OBJECT

 public:
  EditorSheet(EditorTarget target, QWidget* parent = nullptr);

  const EditorTarget& target() const { return target_; }
  // The name of the editor the target opens.
  static QString editorTitle(const EditorTarget& target);

 private:
  EditorTarget target_;
};

}  // namespace cvl
