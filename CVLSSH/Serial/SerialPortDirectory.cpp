/*
 * Lists serial ports by taking the tty class entries that have a device behind them and joining
 * their names to the device folder; the "cu." scan runs only when this finds nothing. Filesystem
 * errors are not reported: a missing folder simply counts as empty.
 */
#include "CVLSSH/Serial/SerialPortDirectory.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace cvl::SerialPortDirectory {

namespace {

// A UART slot whose driver found no hardware reports port type 0.
bool isEmptyUARTSlot(const std::filesystem::path& entry) {
  std::ifstream typeFile(entry / "type");
  std::string type;
  // An entry without a readable type file is not treated as an empty slot, so it stays listed.
  return typeFile && std::getline(typeFile, type) && type == "0";
}

void sortUnique(std::vector<std::string>& paths) {
  std::sort(paths.begin(), paths.end());
  // std::unique removes only neighbouring duplicates, hence the sort before it.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

std::vector<std::string> listed(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // An error while advancing ends the loop and keeps the names read so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace

std::vector<std::string> availablePorts() { return availablePorts("/sys/class/tty", "/dev"); }

std::vector<std::string> availablePorts(const std::filesystem::path& ttyClass,
                                        const std::filesystem::path& devices) {
  std::vector<std::string> paths;
  for (const auto& name : listed(ttyClass)) {
    const auto entry = ttyClass / name;
    std::error_code error;
    if (!std::filesystem::exists(entry / "device", error) || isEmptyUARTSlot(entry)) continue;
    paths.push_back((devices / name).string());
  }
  if (paths.empty()) {
    for (const auto& name : listed(devices)) {
      if (name.starts_with("cu.")) paths.push_back((devices / name).string());
    }
  }
  sortUnique(paths);
  return paths;
}

}  // namespace cvl::SerialPortDirectory
