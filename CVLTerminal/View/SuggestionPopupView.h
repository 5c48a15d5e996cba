#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QRectF>
#include <functional>

class QLabel;

namespace cvl {

// The inline command-suggestion popup: the typed text dimmed, the rest of the suggested
// command, and a hint with the accept keys and the number of further suggestions.
class SuggestionPopupView : public QFrame {
  Q_OBJECT

 public:
  SuggestionPopupView();

  std::function<void()> onAccept;
  QLabel* label() const { return label_; }
  QLabel* hint() const { return hint_; }
  double prefixWidth() const { return prefixWidth_; }

  void display(const QString& command, const QString& typedText, int furtherSuggestions, const QFont& font,
               const QColor& foreground, const QColor& background);
  // Sizes and positions the popup next to the caret, inside the bounds.
  void place(const QRectF& caret, const QRectF& bounds, bool flipped);

  // Texts as shown, for tests and accessibility.
  QString labelText() const { return typedText_ + rest_; }
  QString typedPart() const { return typedText_; }
  QString restPart() const { return rest_; }
  QString hintText() const { return hintText_; }
  QColor fillColor() const { return fill_; }
  QColor borderColor() const { return border_; }

  void press();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutLabels();
  qreal labelNaturalWidth() const;
  qreal hintNaturalWidth() const;

  QLabel* label_;
  QLabel* hint_;
  double prefixWidth_ = 0;
  QString typedText_;
  QString rest_;
  QString hintText_;
  QFont font_;
  QFont hintFont_;
  QColor dimmed_;
  QColor full_;
  QColor fill_;
  QColor border_;
};

}  // namespace cvl
