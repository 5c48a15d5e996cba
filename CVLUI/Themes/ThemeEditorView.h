#pragma once

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "CVLBase/Core/UUID.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/Themes/ThemeContrast.h"
#include "CVLUI/Widgets/EditorChrome.h"

class QScrollArea;
class QVBoxLayout;

namespace cvl {

class AppModel;
class ThemePreview;

// What the theme editor edits: a new id per opening, the stored theme's id when it is one.
struct ThemeEditorTarget {
  UUID id;
  std::optional<UUID> themeID;
  TerminalTheme theme;
};

// Creates a theme or changes a custom one on a draft: live preview, readability warnings at
// 4.5:1, the blur a translucent background needs. Only Save stores anything.
class ThemeEditorView : public EditorChrome {
  Q_OBJECT

 public:
  static constexpr double minimumContrast = 4.5;

  ThemeEditorView(AppModel& model, ThemeEditorTarget target, QWidget* parent = nullptr);

  static const std::array<std::string, 8>& ansiColorNames();
  static std::string roleLabel(const ThemeColorRole& role);
  static std::string percentText(double fraction);
  // A picked colour as a theme colour; none for one without finite sRGB components.
  static std::optional<TerminalColor> pickedColor(const QColor& color);

  const TerminalTheme& draft() const { return draft_; }
  // Every control edits the draft through this; the form follows.
  void edit(const std::function<void(TerminalTheme&)>& change);
  void setOpacity(double value);
  void raiseContrast();
  bool save();

  QLineEdit* nameField() const { return name_; }
  ThemePreview* preview() const { return preview_; }
  QSlider* opacitySlider() const { return opacity_; }
  QSlider* blurSlider() const { return blur_; }
  QComboBox* fontPicker() const { return font_; }
  QLabel* sizeLabel() const { return sizeLabel_; }
  QPushButton* smallerButton() const { return smaller_; }
  QPushButton* largerButton() const { return larger_; }
  QScrollArea* form() const { return scroll_; }
  QPushButton* raiseContrastButton() const { return raise_; }
  QWidget* readability() const { return readability_; }

 private:
  void render();
  QPushButton* colorButton(const std::function<TerminalColor()>& read,
                           const std::function<void(TerminalColor)>& write);

  AppModel& model_;
  ThemeEditorTarget target_;
  TerminalTheme draft_;
  QScrollArea* scroll_;
  QLineEdit* name_;
  ThemePreview* preview_;
  QWidget* readability_;
  QVBoxLayout* warnings_;
  QPushButton* raise_;
  QLabel* allGood_;
  std::vector<std::function<void()>> colorRefreshers_;
  QSlider* opacity_;
  QLabel* opacityText_;
  QSlider* blur_;
  QLabel* blurText_;
  QComboBox* font_;
  QLabel* sizeLabel_;
  QPushButton* smaller_;
  QPushButton* larger_;
};

}  // namespace cvl
