#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

// A software TPM 2.0 (swtpm) of its own: a fresh state folder, so a new endorsement and storage
// seed, served on loopback (the command port and, one above it, the control port) and started
// up already. Reached through its TCTI, "swtpm:host=127.0.0.1,port=N".
class SwtpmServer {
 public:
  // Why the fixture cannot run here (swtpm missing), or nullopt.
  static std::optional<std::string> skipReason();

  // Starts swtpm and returns once its command port accepts. Throws std::runtime_error (with its
  // log) when it cannot start.
  SwtpmServer();
  ~SwtpmServer();
  SwtpmServer(const SwtpmServer&) = delete;
  SwtpmServer& operator=(const SwtpmServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string tcti() const;
  std::string log() const;

  // Points CVL_TPM_TCTI at a TCTI configuration while it lives; the previous value comes back.
  class Selected {
   public:
    explicit Selected(const std::string& tcti);
    explicit Selected(const SwtpmServer& server) : Selected(server.tcti()) {}
    ~Selected();
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

   private:
    std::optional<std::string> previous_;
  };

 private:
  TemporaryDirectory directory_{"cvl-swtpm"};
  std::unique_ptr<ChildProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace cvl
