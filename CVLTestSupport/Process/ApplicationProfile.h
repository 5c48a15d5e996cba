#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace cvl {

// The environment of an application started by a test with a profile of its own under `folder`
// (home, config, data and runtime folders, made owner-only), on the offscreen platform and with
// no desktop session to reach.
inline std::map<std::string, std::optional<std::string>> applicationProfile(
    const std::filesystem::path& folder) {
  for (const char* sub : {"home", "config", "data", "runtime"}) {
    std::filesystem::create_directories(folder / sub);
    std::filesystem::permissions(folder / sub, std::filesystem::perms::owner_all);
  }
  return {{"HOME", (folder / "home").string()},
          {"XDG_CONFIG_HOME", (folder / "config").string()},
          {"XDG_DATA_HOME", (folder / "data").string()},
          {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt}};
}

}  // namespace cvl
