#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cvl {

// The desktop's applications for local copies of remote files, through its MIME
// associations and desktop entries (GIO, opened on first use: while it is missing no application
// is offered and nothing opens).
namespace SFTPLocalApplications {

struct Application {
  // The desktop-file id ("org.gnome.TextEditor.desktop").
  std::string id;
  std::string name;
  bool operator==(const Application&) const = default;
};

// What the user is told instead of opening a file while GIO is missing; none when it is there.
std::optional<std::string> missingLibraryText();
// Whether an application runs, installs or applies files instead of showing them: terminal
// emulators, package managers, interpreters and launchers.
bool isRefused(const std::string& desktopID);
// Applications that may open the file, refused ones left out, the default first.
std::vector<Application> editorsFor(const std::filesystem::path& file);
// Opens a downloaded copy: with the chosen application when one is given (refused ones never);
// otherwise with its default application, or with the plain-text editor when the file could
// run or its default application is refused. Reports nothing.
void openInLocalEditor(const std::filesystem::path& file, const std::optional<std::string>& chosenID);
// The application that `openInLocalEditor` would use without a choice; none opens nothing.
std::optional<std::string> applicationFor(const std::filesystem::path& file);

}  // namespace SFTPLocalApplications

}  // namespace cvl
