#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace cvl::fuzz {

std::uint8_t FuzzInput::byte() {
  if (rest_.empty()) return 0;
  const std::uint8_t value = rest_[0];
  rest_ = rest_.subspan(1);
  return value;
}

ByteView FuzzInput::bytes(std::size_t count) {
  const ByteView taken = rest_.first(std::min(count, rest_.size()));
  rest_ = rest_.subspan(taken.size());
  return taken;
}

ByteView FuzzInput::longPiece() {
  const std::size_t high = byte();
  return bytes(high << 8 | byte());
}

std::string_view FuzzInput::text(std::size_t count) { return asText(bytes(count)); }

std::string_view FuzzInput::pieceText() { return text(byte()); }

std::string_view FuzzInput::longPieceText() { return asText(longPiece()); }

ByteView FuzzInput::rest() { return bytes(rest_.size()); }

std::string_view FuzzInput::restText() { return asText(rest()); }

ScriptedPeer::ScriptedPeer(ByteView script) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  ours_ = pair[0];
  theirs_ = pair[1];
  // The script is written up front, so the far end never blocks: what does not fit in its
  // buffer (far beyond any fuzzer input) is left out.
  const int buffer = 4 << 20;
  setsockopt(theirs_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  fcntl(theirs_, F_SETFL, fcntl(theirs_, F_GETFL) | O_NONBLOCK);
  for (std::size_t written = 0; written < script.size();) {
    const ssize_t n = send(theirs_, script.data() + written, script.size() - written, MSG_NOSIGNAL);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  shutdown(theirs_, SHUT_WR);
}

ScriptedPeer::~ScriptedPeer() {
  close(ours_);
  close(theirs_);
}

ScriptedAnswers::ScriptedAnswers(FuzzInput& in, std::span<const int> statuses) {
  while (!in.empty()) {
    const int status = statuses[in.byte() % statuses.size()];
    const auto body = in.longPiece();
    answers_.push_back({status, Bytes(body.begin(), body.end())});
  }
  if (answers_.empty()) answers_.push_back({statuses[0], Bytes()});
}

std::pair<int, Bytes> ScriptedAnswers::next() {
  ++taken_;
  auto answer = answers_.front();
  if (answers_.size() > 1) answers_.pop_front();
  return answer;
}

std::filesystem::path scratchFolder(const char* prefix) {
  static std::mutex lock;
  static std::vector<std::filesystem::path> made;
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  const std::scoped_lock hold(lock);
  if (made.empty())
    std::atexit([] {
      const std::scoped_lock hold(lock);
      std::error_code ignored;
      for (const auto& folder : made) std::filesystem::remove_all(folder, ignored);
    });
  made.emplace_back(pattern);
  return made.back();
}

}  // namespace cvl::fuzz
