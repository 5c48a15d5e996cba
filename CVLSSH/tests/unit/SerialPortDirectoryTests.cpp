/*
 * Checks how serial port paths are collected from a tty class folder, with callout devices in the
 * device folder as the fallback. Fake trees in temporary folders keep the results independent of
 * the machine's own ports.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CVLSSH/Serial/SerialPortDirectory.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

TEST(SerialPortDirectory, TerminalsBackedByDevices) {
  TemporaryDirectory folder;
  const auto ttyClass = folder / "class";
  for (const char* name : {"ttyUSB0", "ttyACM1", "ttyS0", "ttyS1"}) {
    std::filesystem::create_directories(ttyClass / name / "device");
  }
  // These two have no "device" entry and are left out.
  std::filesystem::create_directories(ttyClass / "tty0");
  std::filesystem::create_directories(ttyClass / "ptmx");
  // A type of 0 drops ttyS0 despite its device entry, while 4 keeps ttyS1; ports without a type
  // file stay. The result is sorted by name, not by creation order.
  folder.writeFile("class/ttyS0/type", "0\n");
  folder.writeFile("class/ttyS1/type", "4\n");
  EXPECT_EQ(SerialPortDirectory::availablePorts(ttyClass, "/dev"),
            (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS1", "/dev/ttyUSB0"}));
}

TEST(SerialPortDirectory, CalloutDevicesWhenNoTerminalHasADevice) {
  TemporaryDirectory folder;
  std::filesystem::create_directories(folder / "class" / "tty0");
  // Both names carry the same suffix, but only the "cu." one is listed.
  folder.writeFile("dev/tty.usbserial-1", "");
  folder.writeFile("dev/cu.usbserial-1", "");
  folder.writeFile("dev/null", "");
  EXPECT_EQ(SerialPortDirectory::availablePorts(folder / "class", folder / "dev"),
            (std::vector<std::string>{(folder / "dev" / "cu.usbserial-1").string()}));
}

TEST(SerialPortDirectory, MissingFoldersGiveNothing) {
  TemporaryDirectory folder;
  EXPECT_TRUE(SerialPortDirectory::availablePorts(folder / "none", folder / "none").empty());
}

}  // namespace
}  // namespace cvl
