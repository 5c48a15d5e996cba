#pragma once

#include <QString>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTranslator;

namespace cvl {

// The user interface's resource folder "CVLKit_CVLUI.bundle": its string tables (and other
// resources) for the current locale. Read-only once opened, so safe to use from any thread.
class ResourceBundle {
 public:
  static constexpr std::string_view bundleName = "CVLKit_CVLUI.bundle";

  // The places looked in, in order: the application's data folder (share/CorvelSSH beside the
  // executable's bin folder), the folder CVL_UI_BUNDLE_FOLDER names (the tests set it to the one
  // the build puts the module's resources in), and the executable's own folder.
  static std::vector<std::filesystem::path> candidateFolders();
  // The bundle at folder/CVLKit_CVLUI.bundle, when there is one.
  static std::optional<ResourceBundle> open(const std::filesystem::path& folder);
  // The first candidate that holds the bundle.
  static std::optional<ResourceBundle> find(const std::vector<std::filesystem::path>& candidates);

  const std::filesystem::path& path() const { return path_; }
  // The string table of the current locale; empty when the locale has none.
  QTranslator* translator() const { return translator_.get(); }
  // The translation of an English text, or the text itself.
  QString translate(const char* english) const;
  // The translation with %1, %2 … replaced by the values, after the lookup, so a value is never
  // read as a placeholder and a translation may place them in another order.
  QString text(const char* english, std::initializer_list<std::string> values) const;

  // The first candidate's bundle; without one the process stops with "unable to find bundle
  // named CVLKit_CVLUI".
  static ResourceBundle require(const std::vector<std::filesystem::path>& candidates);

 private:
  explicit ResourceBundle(std::filesystem::path path);

  std::filesystem::path path_;
  std::shared_ptr<QTranslator> translator_;
};

// The process's bundle, found at the first use. Without one the installation is broken and
// the process stops with "unable to find bundle named CVLKit_CVLUI".
const ResourceBundle& bundleModule();

}  // namespace cvl
