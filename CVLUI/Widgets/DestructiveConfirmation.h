#pragma once

#include <QMessageBox>

class QPushButton;

namespace cvl {

// A window-modal confirmation of something that cannot be undone, deleted when it closes.
// Its "Cancel" is the default and the escape button, so Return never confirms; the caller
// adds the confirming buttons with the destructive role, and opens the box.
QMessageBox* destructiveConfirmation(QWidget* parent, const QString& title, const QString& text,
                                     const QString& informativeText = {});

// The same rule for a dialog of its own: Return presses `safe`, never `destructive`.
void keepSafeDefault(QPushButton* safe, QPushButton* destructive);

}  // namespace cvl
