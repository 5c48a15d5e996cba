#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CVLCore/Remote/ServerOS.h"

namespace cvl {
namespace {

std::string probeOutput(const std::string& osRelease, const std::string& kernel) {
  return osRelease + "--- uname\n" + kernel + "\n";
}

TEST(ServerOS, DetectsFromProbeOutput) {
  const std::string ubuntu =
      "PRETTY_NAME=\"Ubuntu 24.04 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"24.04\"\nID=ubuntu\nID_LIKE=debian\n";
  struct Test {
    std::string output;
    std::optional<ServerOS> expected;
  };
  for (const auto& test : std::vector<Test>{
           {probeOutput(ubuntu, "Linux"), ServerOS::ubuntu},
           {probeOutput("NAME=\"Linux Mint\"\nID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", "Linux"),
            ServerOS::mint},
           {probeOutput("ID=\"opensuse-leap\"\n", "Linux"), ServerOS::opensuse},
           {probeOutput("ID=\"opensuse-leap\n", "Plan9"), ServerOS::linux},
           {probeOutput("ID=acme\nID_LIKE=\"rhel  fedora\"\n", "Linux"), ServerOS::rhel},
           {probeOutput("ID=acme\n", "Linux"), ServerOS::linux},
           {probeOutput("ID=Fedora\r\n", ""), ServerOS::fedora},
           {probeOutput("", "Darwin"), ServerOS::macos},
           {probeOutput("NAME=FreeBSD\nID=freebsd\n", "FreeBSD"), ServerOS::freebsd},
           {probeOutput("", "OpenBSD"), ServerOS::openbsd},
           {probeOutput("", "NetBSD"), ServerOS::netbsd},
           {"'cat' is not recognized as an internal or external command,\r\noperable program or batch "
            "file.\r\n",
            ServerOS::windows},
           {"cat : The term 'cat' IS NOT RECOGNIZED AS THE NAME OF A CMDLET, function", ServerOS::windows},
           {"", std::nullopt},
           {probeOutput("", "SunOS"), std::nullopt},
           {probeOutput("no equals here\n# ID=debian\n", "SunOS"), std::nullopt},
           {probeOutput("KEY=value\n", "SunOS"), ServerOS::linux},
           {probeOutput("", "linux\n--- uname\nDarwin"), ServerOS::linux},
       }) {
    EXPECT_EQ(detectServerOS(test.output), test.expected) << test.output;
  }
}

TEST(ServerOS, ThisMachinesOSRelease) {
  std::ifstream file("/etc/os-release");
  if (!file) GTEST_SKIP() << "no /etc/os-release here";
  std::stringstream content;
  content << file.rdbuf();
  auto values = parseOSRelease(content.str());
  ASSERT_TRUE(values.count("ID"));
  auto detected = detectServerOS(probeOutput(content.str(), "Linux"));
  ASSERT_TRUE(detected);
  if (auto known = serverOSFromOSReleaseID(values["ID"])) {
    EXPECT_EQ(detected, known);
  } else {
    EXPECT_NE(detected, ServerOS::unknown);
  }
}

TEST(ServerOS, ParsesOSRelease) {
  auto values = parseOSRelease(
      "# comment=1\nNAME=\"Debian GNU/Linux\"\n  VERSION_ID = '12'  \nEMPTY=\nQ=\"\nbad key=1\n=novalue\n"
      "ID=first\nID=second\nX=\"a\"b\"\n\u00c9T\u00c9=1\n");
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"NAME", "Debian GNU/Linux"},
                                                        {"VERSION_ID", "12"},
                                                        {"EMPTY", ""},
                                                        {"Q", "\""},
                                                        {"ID", "second"},
                                                        {"X", "a\"b"},
                                                        {"\u00c9T\u00c9", "1"}}));
}

TEST(ServerOS, HintsNamesAndRawValues) {
  EXPECT_EQ(serverOSFromHint(std::nullopt), ServerOS::unknown);
  EXPECT_EQ(serverOSFromHint(std::string()), ServerOS::unknown);
  EXPECT_EQ(serverOSFromHint(std::string("ubuntu")), ServerOS::ubuntu);
  EXPECT_EQ(serverOSFromHint(std::string("Ubuntu")), ServerOS::linux);
  EXPECT_EQ(displayName(ServerOS::raspbian), "Raspberry Pi OS");
  EXPECT_EQ(displayName(ServerOS::pop), "Pop!_OS");
  EXPECT_EQ(displayName(ServerOS::unknown), "?");
  EXPECT_EQ(displayName(ServerOS::linux), "Linux");
  EXPECT_EQ(rawValue(ServerOS::alma), "alma");
  EXPECT_EQ(allCases<ServerOS>().size(), 26u);
  EXPECT_EQ(serverOSFromOSReleaseID("AMZN"), ServerOS::amazon);
  EXPECT_EQ(serverOSFromOSReleaseID("ol"), ServerOS::oracle);
  EXPECT_EQ(serverOSFromOSReleaseID("sles"), ServerOS::opensuse);
  EXPECT_EQ(serverOSFromOSReleaseID("archarm"), ServerOS::arch);
  EXPECT_EQ(serverOSFromOSReleaseID("macos"), std::nullopt);
  EXPECT_EQ(serverOSProbeCommand, "cat /etc/os-release 2>/dev/null; echo '--- uname'; uname -s 2>/dev/null");
}

}  // namespace
}  // namespace cvl
