#pragma once

#include <filesystem>
#include <optional>

class QWidget;

namespace cvl {

// The application's own Qt plugin folders, linked from Qt's: the platforms it uses and whole the
// categories users extend (input methods, themes, styles, icon engines), and apart from them the
// image formats it uses. Qt then reads and loads only those instead of every plugin it has. The
// image formats come once the first window has painted: to read any image Qt loads every
// image-format plugin it knows, and the first images are formats Qt reads itself.
class QtPluginFolder {
 public:
  // The folder that belongs to `executable` (lib/corvelssh/qt6-plugins beside its bin/), when it
  // exists and the user names no plugin folders of their own (QT_PLUGIN_PATH).
  static std::optional<std::filesystem::path> chosen(const std::filesystem::path& executable);
  // Where the image formats lie beside a chosen folder.
  static std::filesystem::path imageFormats(const std::filesystem::path& chosen);
  // Points Qt at the folder of `executable` (the running one by default), if chosen; before the
  // application object.
  static void apply();
  static void apply(const std::filesystem::path& executable);
  // Adds the image formats to an applied folder.
  static void addImageFormats();
  // Adds them right after `window` first paints.
  static void addImageFormatsAfterFirstPaint(QWidget& window);
};

}  // namespace cvl
