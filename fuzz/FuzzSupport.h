#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLBase/Date/Date.h"

namespace cvl::fuzz {

// Reads a fuzzer's input front to back; past the end it yields zeros and empty views.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  std::uint8_t byte();
  // Up to `count` bytes.
  ByteView bytes(std::size_t count);
  // A piece whose length is the next byte.
  ByteView piece() { return bytes(byte()); }
  // A piece whose length is the next two bytes, most significant first.
  ByteView longPiece();
  std::string_view text(std::size_t count);
  std::string_view pieceText();
  std::string_view longPieceText();
  ByteView rest();
  std::string_view restText();
  bool empty() const { return rest_.empty(); }

 private:
  static std::string_view asText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  ByteView rest_;
};

// Runs `parse`; the errors of our own kind are expected answers to bad input, anything else
// escapes and fails the run.
template <class Parse>
void expectingErrors(Parse&& parse) {
  try {
    std::forward<Parse>(parse)();
  } catch (const cvl::Error&) {
  }
}

// What `parse` returns, or nothing when it refuses the input with one of our errors. What
// the caller does with the result then runs outside, where every error fails the run.
template <class Parse>
auto parsedOrNothing(Parse&& parse) -> std::optional<decltype(parse())> {
  try {
    return std::forward<Parse>(parse)();
  } catch (const cvl::Error&) {
    return std::nullopt;
  }
}

// A broken invariant: abort so that the fuzzer keeps the input.
inline void require(bool holds) {
  if (!holds) std::abort();
}

// A fixed moment (November 2023) for judgements that depend on the date.
// A fresh folder under the temporary directory, named from `prefix`, removed with all it holds
// when the process exits.
std::filesystem::path scratchFolder(const char* prefix);

inline Date someDate() { return DateCoding::fromMillisecondsSince1970(1700000000000); }

// The answers of a scripted server, in turn: each a status that a byte picks from `statuses`
// and a body of two-byte length. Once they run out the last one repeats, as a server stuck on
// one answer would; without any, it answers `statuses[0]` with an empty body.
class ScriptedAnswers {
 public:
  ScriptedAnswers(FuzzInput& in, std::span<const int> statuses);
  std::pair<int, Bytes> next();
  // How many answers were asked for.
  std::size_t taken() const { return taken_; }

 private:
  std::deque<std::pair<int, Bytes>> answers_;
  std::size_t taken_ = 0;
};

// A connected pair of stream sockets: the far end has sent `script` and shut for writing.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(ByteView script);
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  ~ScriptedPeer();

  // The end the code under test uses; it stays ours to close.
  int descriptor() const { return ours_; }

 private:
  int ours_ = -1;
  int theirs_ = -1;
};

}  // namespace cvl::fuzz
