/*
 * Turns an exception from an action into a message reported by the model, and builds the
 * confirmation box shown before a deletion.
 */
#include "CVLUI/Hosts/HostViewSupport.h"

#include <QPushButton>

#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {

void reportingErrors(AppModel& model, const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    model.reportError(ErrorText::message(error));
  }
}

QMessageBox* openDeleteConfirmation(QWidget* parent, const QString& title, const QString& message,
                                    const QString& actionTitle, std::function<void()> action) {
  auto* box = destructiveConfirmation(parent, title, title, message);
  auto* confirm = box->addButton(actionTitle, QMessageBox::DestructiveRole);
  // The box is the connection's context, so the connection ends with it; whatever the action
  // captures must live as long as the box.
  QObject::connect(confirm, &QPushButton::clicked, box, std::move(action));
  box->open();
  return box;
}

}  // namespace cvl
