/*
 * Sets up confirmations in which Return and Escape lead away from the destructive choice, both for
 * a ready-made message box and for the buttons of another dialog.
 */
#include "CVLUI/Widgets/DestructiveConfirmation.h"

#include <QPushButton>

#include "CVLUIModel/Text/UIText.h"

namespace cvl {

QMessageBox* destructiveConfirmation(QWidget* parent, const QString& title, const QString& text,
                                     const QString& informativeText) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
  if (!informativeText.isEmpty()) box->setInformativeText(informativeText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  auto* cancel = box->addButton(uiQText("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  return box;
}

void keepSafeDefault(QPushButton* safe, QPushButton* destructive) {
  // An auto-default button becomes the dialog's default when it gets focus, so clearing the
  // default alone would not be enough.
  destructive->setAutoDefault(false);
  destructive->setDefault(false);
  safe->setAutoDefault(true);
  safe->setDefault(true);
}

}  // namespace cvl
