#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// The application a benchmark starts: the first argument, else the release binary beside the
// bench folder. Says so and gives nothing where it is not there.
inline std::optional<std::string> applicationPath(int argc, char** argv) {
  const std::string application =
      argc > 1 ? argv[1]
               : (std::filesystem::path(argv[0]).parent_path().parent_path() / "bin" / "corvelssh").string();
  if (!std::filesystem::exists(application)) {
    std::printf("application not found at %s (give its path)\n", application.c_str());
    return std::nullopt;
  }
  return application;
}
