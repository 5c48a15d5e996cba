#include "CVLUI/Hosts/HostViewSupport.h"

#include <QPushButton>

#include "CVLUI/App/AppModel.h"
#include "CVLUI/App/ErrorText.h"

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
  auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Cancel, parent);
  if (!message.isEmpty()) box->setInformativeText(message);
  auto* confirm = box->addButton(actionTitle, QMessageBox::DestructiveRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(confirm, &QPushButton::clicked, box, std::move(action));
  box->open();
  return box;
}

}  // namespace cvl
