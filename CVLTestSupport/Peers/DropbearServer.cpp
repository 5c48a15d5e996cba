#include "CVLTestSupport/Peers/DropbearServer.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {

namespace {

constexpr const char* kDropbear = "/usr/sbin/dropbear";
constexpr const char* kDropbearKey = "/usr/bin/dropbearkey";
// Where Debian's dropbear looks for the SFTP server; OpenSSH's sftp-server package provides it.
constexpr const char* kSFTPServer = "/usr/lib/sftp-server";

// dropbearkey -t names, in the order of hostKeyTypes().
const std::vector<std::string> kKeyTypes = {"ed25519", "ecdsa", "rsa"};

}  // namespace

std::optional<std::string> DropbearServer::skipReason() {
  if (!isRoot()) return "dropbear tests need root to create a test account";
  for (const auto& [program, package] :
       {std::pair{kDropbear, "dropbear-bin"}, std::pair{kDropbearKey, "dropbear-bin"},
        std::pair{kSFTPServer, "openssh-sftp-server"}})
    if (::access(program, X_OK) != 0)
      return missingPackage(package, std::string(program) + " is not installed");
  return std::nullopt;
}

DropbearServer::DropbearServer() : DropbearServer(Options{}) {}

DropbearServer::DropbearServer(Options options)
    : SSHTestServer("cvl-dropbear", "dropbear.log"), options_(std::move(options)) {
  if (auto reason = skipReason()) throw std::runtime_error(*reason);
  generateHostKeys();
  createAccount();
  for (const std::string& line : options_.authorizedKeys) addAuthorizedKey(line);
  launch({[this] {
            // With -a, remote forwards listen on the address asked for. Without it every loopback
            // address is bound at the port the first one got, and 127.0.0.1 may find that port
            // taken by another socket of the machine, leaving the forward on ::1 alone.
            std::vector<std::string> argv = {kDropbear, "-F", "-E", "-m", "-w", "-a"};
            argv.insert(argv.end(), {"-p", host() + ":" + std::to_string(port()), "-P",
                                     (directory_ / "dropbear.pid").string()});
            for (const std::string& type : kKeyTypes) argv.insert(argv.end(), {"-r", hostKeyPath(type)});
            argv.insert(argv.end(), options_.arguments.begin(), options_.arguments.end());
            return argv;
          },
          "Not backgrounding", "Address already in use", "SSH-2.0-dropbear"});
}

std::string DropbearServer::hostKeyPath(const std::string& keyType) const {
  return (directory_ / ("dropbear_" + keyType + "_host_key")).string();
}

void DropbearServer::generateHostKeys() {
  std::vector<std::vector<std::string>> commands;
  for (const std::string& type : kKeyTypes)
    commands.push_back({kDropbearKey, "-t", type, "-f", hostKeyPath(type)});
  runTogether(commands, "dropbearkey.log");
  for (std::size_t i = 0; i < kKeyTypes.size(); ++i) {
    const CommandResult shown = runCommand({kDropbearKey, "-y", "-f", hostKeyPath(kKeyTypes[i])});
    std::istringstream lines(shown.standardOutput);
    std::string publicLine;
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with(hostKeyTypes()[i] + " ")) publicLine = line;
    if (publicLine.empty()) throw std::runtime_error("dropbearkey -y failed: " + shown.standardError);
    setHostPublicKeyLine(hostKeyTypes()[i], publicLine);
  }
}

}  // namespace cvl
