#include "CVLTerminal/Session/MockShell.h"

#include "CVLBase/Core/HashCombine.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

MockShell::MockShell(std::optional<std::string> initialOutput) : output_(continuation_) {
  if (initialOutput) continuation_.yield(bytesFromString(*initialOutput));
}

MockShell::~MockShell() { continuation_.finish(); }

void MockShell::write(ByteView bytes) {
  {
    std::lock_guard guard(lock_);
    if (state_.closed) throw SSHError::disconnected();
    state_.writes.emplace_back(bytes.begin(), bytes.end());
  }
  Bytes echo;
  echo.reserve(bytes.size());
  for (std::uint8_t byte : bytes) {
    echo.push_back(byte);
    if (byte == '\r') echo.push_back('\n');
  }
  continuation_.yield(std::move(echo));
}

void MockShell::resize(std::int64_t columns, std::int64_t rows) {
  std::lock_guard guard(lock_);
  if (state_.closed) throw SSHError::disconnected();
  state_.resizes.push_back({columns, rows});
}

void MockShell::close() {
  {
    std::lock_guard guard(lock_);
    state_.closed = true;
  }
  continuation_.finish();
}

void MockShell::feed(ByteView bytes) { continuation_.yield(Bytes(bytes.begin(), bytes.end())); }

void MockShell::feed(std::string_view text) { continuation_.yield(bytesFromString(text)); }

std::vector<Bytes> MockShell::writes() const {
  std::lock_guard guard(lock_);
  return state_.writes;
}

std::vector<MockShellSize> MockShell::resizes() const {
  std::lock_guard guard(lock_);
  return state_.resizes;
}

bool MockShell::isClosed() const {
  std::lock_guard guard(lock_);
  return state_.closed;
}

}  // namespace cvl

std::size_t std::hash<cvl::MockShellSize>::operator()(const cvl::MockShellSize& size) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, size.columns);
  cvl::hashCombine(seed, size.rows);
  return seed;
}
