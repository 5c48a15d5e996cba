/*
 * Picks desktop applications for a local copy through GIO and starts them, avoiding those that
 * would run the file instead of showing it. A file goes to the default application of its content
 * type; if the file is launchable, or that application is refused or absent, a plain-text editor
 * takes its place. Each application is tested for refusal before it is offered or launched. GIO is
 * reached through a table of functions loaded at run time, and without it the lists are empty and
 * nothing starts.
 */
#include "CVLUIModel/SFTP/SFTPLocalApplications.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

#include "CVLBase/Text/Text.h"
// GLib before Qt: its headers name struct members after Qt's keyword macros.
#include "CVLUIModel/SFTP/GIOLibrary.h"
#include "CVLUIModel/SFTP/SFTPExternalEditor.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// GIO, opened when a file is first opened in an application; none while it is missing, and then
// no application is offered or launched.
const GIOLibrary* gio() { return GIOLibrary::load(); }

// Gives back one reference. The library needs no null check here, since an object to release can
// only have come from it.
struct GObjectRelease {
  void operator()(void* object) const {
    if (object) gio()->object_unref(object);
  }
};
template <class T>
using GObjectPointer = std::unique_ptr<T, GObjectRelease>;

// Strings allocated by GLib must go back to its own allocator, not to delete.
struct GFreeRelease {
  void operator()(void* pointer) const { gio()->free(pointer); }
};
using GString = std::unique_ptr<gchar, GFreeRelease>;

GAppInfo* asAppInfo(void* object) { return static_cast<GAppInfo*>(object); }

// The file's content type from its name and its first bytes.
std::string contentType(const GIOLibrary& g, const std::filesystem::path& file) {
  char head[4096];
  ssize_t count = 0;
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer. If the file cannot be
  // opened or read, `count` stays 0 and the guess rests on the name alone.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    count = std::max<ssize_t>(::read(fd, head, sizeof head), 0);
    ::close(fd);
  }
  gboolean uncertain = FALSE;
  GString type(g.content_type_guess(file.filename().c_str(), reinterpret_cast<const guchar*>(head),
                                    static_cast<gsize>(count), &uncertain));
  return type ? std::string(type.get()) : std::string("application/octet-stream");
}

// `/usr/bin/python3` gives `python3`, so the refusal list works wherever the program is installed.
// Without an executable the result is empty and matches no entry.
std::string programName(const GIOLibrary& g, GAppInfo* info) {
  const char* executable = g.app_info_get_executable(info);
  return executable ? std::filesystem::path(executable).filename().string() : std::string();
}

// Tests the desktop id, then the program, then the categories; one match is enough. Null counts as
// refused, so callers need no check of their own.
bool isRefusedInfo(const GIOLibrary& g, GAppInfo* info) {
  if (info == nullptr) return true;
  const char* id = g.app_info_get_id(info);
  if (id && SFTPExternalEditor::refusedEditorIDs().contains(id)) return true;
  // Catches entries whose id is not listed but whose program is an interpreter or starts other
  // programs, such as a desktop entry that runs `python3 tool.py`.
  static const std::set<std::string> refusedPrograms = {
      "sh",      "bash", "dash",     "zsh",     "ksh",       "csh",
      "tcsh",    "fish", "python",   "python2", "python3",   "perl",
      "ruby",    "php",  "node",     "java",    "wine",      "wine64",
      "mono",    "env",  "xdg-open", "gio",     "pkexec",    "sudo",
      "flatpak", "snap", "dpkg",     "apt",     "gdebi-gtk", "appimagelauncher"};
  if (refusedPrograms.contains(programName(g, info))) return true;
  // Categories exist only for desktop entries, so the type is checked before the cast.
  if (g.type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(info), g.desktop_app_info_get_type())) {
    const char* categories = g.desktop_app_info_get_categories(reinterpret_cast<GDesktopAppInfo*>(info));
    const std::string text = categories ? categories : "";
    for (const char* category : {"TerminalEmulator", "PackageManager"}) {
      // Categories look like `System;TerminalEmulator;`. The semicolons on both sides make only
      // whole names match, and the one added in front lets the first name match too.
      if ((";" + text).find(std::string(";") + category + ";") != std::string::npos) return true;
    }
  }
  return false;
}

GObjectPointer<GAppInfo> defaultFor(const GIOLibrary& g, const std::string& type) {
  // FALSE admits applications that take local paths but no URIs, which is enough for a local copy.
  return GObjectPointer<GAppInfo>(g.app_info_get_default_for_type(type.c_str(), FALSE));
}

void launch(const GIOLibrary& g, GAppInfo* info, const std::filesystem::path& file) {
  GObjectPointer<GFile> target(g.file_new_for_path(file.c_str()));
  // A list of one element on the stack will do for the call; `target` keeps ownership of the file.
  GList files{target.get(), nullptr, nullptr};
  GError* error = nullptr;
  g.app_info_launch(info, &files, nullptr, &error);
  if (error) g.error_free(error);
}

// The default plain-text editor, else the first other one; refused applications never.
GObjectPointer<GAppInfo> textEditor(const GIOLibrary& g) {
  auto info = defaultFor(g, "text/plain");
  if (info && !isRefusedInfo(g, info.get())) return info;
  GObjectPointer<GAppInfo> found;
  GList* list = g.app_info_get_all_for_type("text/plain");
  for (GList* each = list; each && !found; each = each->next) {
    // The list holds its own references and gives them up below, so the application that is
    // returned needs one more.
    if (!isRefusedInfo(g, asAppInfo(each->data))) found.reset(asAppInfo(g.object_ref(each->data)));
  }
  g.list_free_full(list, g.object_unref);
  return found;
}

GObjectPointer<GAppInfo> chosenFor(const GIOLibrary& g, const std::filesystem::path& file) {
  const std::string type = contentType(g, file);
  // The default application of such a file may be the very one that runs it, so it is not even
  // asked for: `setup.sh` goes to the text editor.
  if (SFTPExternalEditor::isLaunchable(file)) return textEditor(g);
  auto info = defaultFor(g, type);
  if (info && isRefusedInfo(g, info.get())) return textEditor(g);
  if (info) return info;
  return textEditor(g);
}

}  // namespace

// Entries are in lower case and without the dot; isLaunchable brings an extension into this form
// before it looks here.
const std::set<std::string>& SFTPExternalEditor::launchableExtensions() {
  static const std::set<std::string> extensions = {
      // Programs and launchers.
      "command", "tool", "terminal", "app", "desktop", "appimage", "run", "bin", "exe", "com", "msi", "scr",
      "pif", "lnk", "url", "webloc", "inetloc", "fileloc", "shortcut",
      // Scripts.
      "sh", "bash", "zsh", "ksh", "csh", "fish", "py", "pyw", "pl", "rb", "php", "js", "bat", "cmd", "ps1",
      "vbs", "applescript", "scpt", "scptd", "workflow", "action",
      // Packages and archives that install or run.
      "deb", "rpm", "flatpak", "flatpakref", "snap", "pkg", "mpkg", "dmg", "jar", "mobileconfig",
      // Loadable code.
      "so", "ko", "prefpane", "saver", "kext", "plugin", "bundle", "framework", "osax"};
  return extensions;
}

// Compared exactly, including the `.desktop` ending that GIO's ids carry.
const std::set<std::string>& SFTPExternalEditor::refusedEditorIDs() {
  static const std::set<std::string> ids = {"org.gnome.Terminal.desktop",
                                            "org.gnome.Console.desktop",
                                            "org.kde.konsole.desktop",
                                            "xterm.desktop",
                                            "uxterm.desktop",
                                            "debian-xterm.desktop",
                                            "debian-uxterm.desktop",
                                            "xfce4-terminal.desktop",
                                            "org.kde.discover.desktop",
                                            "org.gnome.Software.desktop",
                                            "gdebi.desktop",
                                            "wine.desktop",
                                            "java-openjdk.desktop",
                                            "org.gnome.Extensions.desktop"};
  return ids;
}

bool SFTPExternalEditor::isLaunchable(const std::filesystem::path& url) {
  const std::string extension = url.extension().string();
  // `Setup.EXE` has the extension `.EXE` and is looked up as `exe`. A name that ends in a dot has
  // the extension `.`, of size 1, and is judged by its content type.
  if (extension.size() > 1 && launchableExtensions().contains(Text::lowercased(extension.substr(1))))
    return true;
  // Without GIO no content type is known, and no application opens the file either.
  const GIOLibrary* g = gio();
  if (!g) return false;
  const std::string type = contentType(*g, url);
  // GIO counts plain text as possibly executable, since it may be a script. Ordinary text files
  // therefore answer true as well, and chosenFor gives them to the text editor.
  return g->content_type_can_be_executable(type.c_str()) ||
         g->content_type_is_a(type.c_str(), "application/x-desktop") ||
         g->content_type_is_a(type.c_str(), "application/x-executable") ||
         g->content_type_is_a(type.c_str(), "application/x-sharedlib");
}

namespace SFTPLocalApplications {

std::optional<std::string> missingLibraryText() {
  if (gio()) return std::nullopt;
  return uiText("%1 needs %2, which is not installed.",
                {uiText("Opening a file in an application"), GIOLibrary::soname});
}

bool isRefused(const std::string& desktopID) {
  const GIOLibrary* g = gio();
  GObjectPointer<GDesktopAppInfo> info(g ? g->desktop_app_info_new(desktopID.c_str()) : nullptr);
  // Without GIO, or for an id it cannot load, only the list of ids can decide.
  if (!info) return SFTPExternalEditor::refusedEditorIDs().contains(desktopID);
  return isRefusedInfo(*g, reinterpret_cast<GAppInfo*>(info.get()));
}

std::vector<Application> editorsFor(const std::filesystem::path& file) {
  std::vector<Application> result;
  const GIOLibrary* g = gio();
  if (!g) return result;
  std::set<std::string> seen;
  auto add = [&](GAppInfo* info) {
    const char* id = g->app_info_get_id(info);
    // An application without an id is left out, because openInLocalEditor could not find it again.
    // The set drops those that come up for both content types.
    if (!id || isRefusedInfo(*g, info) || !seen.insert(id).second) return;
    result.push_back({id, g->app_info_get_display_name(info)});
  };
  // Goes in first, so the application that would open the file without a choice heads the list;
  // those for its content type and for plain text follow.
  if (auto chosen = chosenFor(*g, file)) add(chosen.get());
  for (const std::string& type : {contentType(*g, file), std::string("text/plain")}) {
    GList* list = g->app_info_get_all_for_type(type.c_str());
    for (GList* each = list; each; each = each->next) add(asAppInfo(each->data));
    g->list_free_full(list, g->object_unref);
  }
  return result;
}

std::optional<std::string> applicationFor(const std::filesystem::path& file) {
  const GIOLibrary* g = gio();
  if (!g) return std::nullopt;
  // The same choice as openInLocalEditor makes without an id, so the answer names the application
  // that would start.
  auto info = chosenFor(*g, file);
  if (!info || !g->app_info_get_id(info.get())) return std::nullopt;
  return std::string(g->app_info_get_id(info.get()));
}

void openInLocalEditor(const std::filesystem::path& file, const std::optional<std::string>& chosenID) {
  const GIOLibrary* g = gio();
  if (!g) return;
  if (chosenID) {
    GObjectPointer<GDesktopAppInfo> info(g->desktop_app_info_new(chosenID->c_str()));
    auto* app = reinterpret_cast<GAppInfo*>(info.get());
    // The id comes from the caller and need not have been offered by editorsFor, so it is tested
    // here again. An unknown or refused id starts nothing, not even the default choice.
    if (info && !isRefusedInfo(*g, app)) launch(*g, app, file);
    return;
  }
  if (auto info = chosenFor(*g, file)) launch(*g, info.get(), file);
}

}  // namespace SFTPLocalApplications

}  // namespace cvl
