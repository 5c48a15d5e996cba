#include "CVLUI/Credentials/CredentialForm.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl::CredentialForm {

QColor color(Tone tone) {
  switch (tone) {
    case Tone::plain:
      return {};
    case Tone::secondary:
      return QColor(0x80, 0x80, 0x80);
    case Tone::green:
      return QColor(0x20, 0x9A, 0x40);
    case Tone::orange:
      return QColor(0xE0, 0x80, 0x00);
    case Tone::red:
      return QColor(0xD0, 0x20, 0x20);
  }
  return {};
}

QGroupBox* section(const QString& header, QFormLayout** rows) {
  auto* box = new QGroupBox(header);
  auto* layout = new QFormLayout(box);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->setLabelAlignment(Qt::AlignLeft);
  if (rows) *rows = layout;
  return box;
}

QLabel* footer(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QFont monospacedCaption() {
  auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(font.pointSizeF() * 0.9);
  return font;
}

QLabel* codeValue(const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextFormat(Qt::PlainText);
  label->setFont(monospacedCaption());
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setWordWrap(true);
  return label;
}

QWidget* symbolRow(const QString& text, std::string_view symbol, Tone tone, const QString& objectName) {
  auto* row = new QWidget;
  row->setObjectName(objectName);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel;
  icon->setObjectName("symbol");
  icon->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<int>(symbol.size())));
  icon->setPixmap(SymbolIcon::icon(symbol).pixmap(16, 16));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* label = new QLabel(text);
  label->setObjectName("text");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (tone != Tone::plain) {
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, color(tone));
    label->setPalette(palette);
  }
  layout->addWidget(label, 1);
  return row;
}

QWidget* errorRow(const QString& text) {
  return symbolRow(text, "exclamationmark.triangle.fill", Tone::red, "errorRow");
}

SecretBytes secretText(const QString& text) {
  auto utf8 = text.toUtf8();
  SecretBytes secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  utf8.fill('\0');
  return secret;
}

SecretBytes takeSecret(QPlainTextEdit& field) {
  auto secret = secretText(field.toPlainText());
  field.clear();
  return secret;
}

SecretBytes takeSecret(QLineEdit& field) {
  auto secret = secretText(field.text());
  field.clear();
  return secret;
}

}  // namespace cvl::CredentialForm
