#pragma once

#include <QMessageBox>
#include <functional>

namespace cvl {

class AppModel;

// Runs the action; a failure goes to the window's alert as its sentence.
void reportingErrors(AppModel& model, const std::function<void()>& action);
// A window-modal confirmation with one destructive button that runs `action`; it deletes
// itself when closed.
QMessageBox* openDeleteConfirmation(QWidget* parent, const QString& title, const QString& message,
                                    const QString& actionTitle, std::function<void()> action);

}  // namespace cvl
