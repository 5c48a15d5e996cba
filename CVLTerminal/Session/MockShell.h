#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Concurrency/AsyncStream.h"
#include "CVLSSH/Transport/SSHShell.h"

namespace cvl {

struct MockShellSize {
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  bool operator==(const MockShellSize&) const = default;
};

// A shell without a host: it echoes what is written (a line feed after every carriage
// return) and keeps every write, resize and the close. Safe to use from any thread.
class MockShell : public SSHShell {
 public:
  // A given text is the first output block (an empty text an empty block).
  explicit MockShell(std::optional<std::string> initialOutput = std::nullopt);
  ~MockShell() override;

  SSHShellOutput& output() override { return output_; }
  // Both throw SSHError::disconnected() once closed.
  void write(ByteView bytes) override;
  void resize(std::int64_t columns, std::int64_t rows) override;
  void close() override;

  // Output as if the host had sent it; dropped once closed.
  void feed(ByteView bytes);
  void feed(std::string_view text);

  std::vector<Bytes> writes() const;
  std::vector<MockShellSize> resizes() const;
  bool isClosed() const;

 private:
  class Output : public SSHShellOutput {
   public:
    explicit Output(ByteStream stream) : stream_(std::move(stream)) {}
    std::optional<Bytes> next(std::stop_token stop) override { return stream_.next(std::move(stop)); }

   private:
    ByteStream stream_;
  };

  struct State {
    std::vector<Bytes> writes;
    std::vector<MockShellSize> resizes;
    bool closed = false;
  };

  ByteStream continuation_;
  Output output_;
  mutable std::mutex lock_;
  State state_;
};

}  // namespace cvl

template <>
struct std::hash<cvl::MockShellSize> {
  std::size_t operator()(const cvl::MockShellSize& size) const noexcept;
};
