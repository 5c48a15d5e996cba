#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>
#include <string_view>

#include "CVLBase/Core/SecretBytes.h"

class QFormLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QPlainTextEdit;
class QLineEdit;
class QWidget;

namespace cvl {

// The pieces the credential sheets and lists are built from: grouped sections with a header
// and a footer, labelled code values, symbol rows drawn in one colour and the red error row.
namespace CredentialForm {

enum class Tone { plain, secondary, green, orange, red };
QColor color(Tone tone);

// A section with an optional header; its rows go into the returned form layout.
QGroupBox* section(const QString& header, QFormLayout** rows);
// A small secondary text under a section's rows.
QLabel* footer(const QString& text);
// A selectable monospaced value, multi-line text aligned to the trailing edge.
QLabel* codeValue(const std::string& text);
// A label of a text and a system symbol, both in the tone.
QWidget* symbolRow(const QString& text, std::string_view symbol, Tone tone, const QString& objectName = {});
// The red row of one error sentence.
QWidget* errorRow(const QString& text);
QFont monospacedCaption();

// The field's text as secret bytes, the field left as it is.
SecretBytes secretText(const QString& text);
// The field's text as secret bytes; the field is emptied.
SecretBytes takeSecret(QPlainTextEdit& field);
SecretBytes takeSecret(QLineEdit& field);

}  // namespace CredentialForm

}  // namespace cvl
