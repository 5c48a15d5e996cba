#pragma once

#include <filesystem>
#include <optional>

namespace cvl {

// The application's own Qt plugin folder: the platforms and image formats it uses, and whole the
// categories users extend (input methods, themes, styles, icon engines), linked from Qt's. Qt then
// reads and loads only those instead of every plugin it has.
class QtPluginFolder {
 public:
  // The folder that belongs to `executable` (lib/corvelssh/qt6-plugins beside its bin/), when it
  // exists and the user names no plugin folders of their own (QT_PLUGIN_PATH).
  static std::optional<std::filesystem::path> chosen(const std::filesystem::path& executable);
  // Points Qt at the running executable's folder, if chosen; before the application object.
  static void apply();
};

}  // namespace cvl
