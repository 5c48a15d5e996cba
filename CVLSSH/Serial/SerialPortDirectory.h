#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cvl::SerialPortDirectory {

// The serial devices present, as sorted unique device paths: every terminal of the tty
// class backed by a device (legacy UART slots the driver found no hardware for left
// out), else the callout devices ("cu." names) in the device folder.
std::vector<std::string> availablePorts();
// The same over another tty class folder and device folder.
std::vector<std::string> availablePorts(const std::filesystem::path& ttyClass,
                                        const std::filesystem::path& devices);

}  // namespace cvl::SerialPortDirectory
