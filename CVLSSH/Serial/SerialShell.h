#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "CVLSSH/Serial/SerialLineConfig.h"
#include "CVLSSH/Transport/DescriptorShell.h"
#include "CVLSSH/Transport/SSHShell.h"

namespace cvl {

// A serial device as a shell: bytes from the line are the output, writes go to the line.
class SerialShell final : public SSHShell {
 public:
  static constexpr std::size_t readSize = 16384;
  static constexpr std::size_t maximumPathBytes = 1023;

  // A path the shell opens at all: under /dev, without "..", of a bounded length.
  static bool isDevicePath(const std::string& path);
  // Opens and configures the terminal device at `path`, held for exclusive use; throws
  // SerialPortError, with nothing left open.
  static std::unique_ptr<SerialShell> open(const std::string& path, const SerialLineConfig& configuration);

  ShellOutputBuffer& output() override { return line_.output(); }
  void write(ByteView bytes) override { line_.write(bytes); }
  // A serial line has no window size.
  void resize(std::int64_t, std::int64_t) override {}
  void close() override { line_.close(); }
  // deviceGone once the line ended by itself.
  std::exception_ptr endError() const override;

  const std::string& path() const { return path_; }

 private:
  SerialShell(std::string path, int fd);

  const std::string path_;
  std::atomic<bool> lineLost_ = false;
  DescriptorShell line_;
};

}  // namespace cvl
