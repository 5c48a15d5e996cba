/*
 * Computes SHA-256 digests of a local file, streamed through a digest context, and of a remote
 * one, by running a checksum tool in the session and parsing what it prints. Both come out as
 * lower-case hex, so the two strings compare directly. Local failures throw, while a server
 * without a usable tool yields no digest.
 */
#include "CVLSSH/SFTP/SFTPChecksum.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/ShellQuote.h"
#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/SFTP/LocalFile.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/Transport/SSHSession.h"

namespace cvl {

namespace {

constexpr std::size_t chunkSize = 4194304;
constexpr std::size_t digestCharacters = 64;
constexpr const char* remoteTools[] = {"sha256sum --", "shasum -a 256 --"};

// The digest at the start of a tool's output. GNU tools put one "\" before the line of
// a name holding a backslash or a newline.
std::optional<std::string> digestOf(const SSHCommandResult& result) {
  std::string text = Text::decodeUTF8(result.output);
  if (text.starts_with('\\')) text.erase(0, 1);
  // The tool prints the file name after the digest; the prefix cuts it off.
  const std::string candidate = Text::lowercased(Text::prefixCharacters(text, digestCharacters));
  const bool isDigest = candidate.size() == digestCharacters &&
                        std::all_of(candidate.begin(), candidate.end(),
                                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  // A missing tool or unreadable file ends with a non-zero status, which sends remoteSHA256 on to
  // the next tool.
  if (result.exitStatus != 0 || !isDigest) return std::nullopt;
  return candidate;
}

}  // namespace

std::string SFTPChecksum::hexDigest(ByteView digest) { return hexEncode(digest); }

std::string SFTPChecksum::localSHA256(const std::filesystem::path& file) {
  const LocalFile local(file, O_RDONLY);
  if (!local.isOpen()) throw SFTPError::localFile("cannot open " + file.string());
  DigestContext digest(DigestAlgorithm::sha256);
  std::vector<std::uint8_t> chunk(chunkSize);
  for (;;) {
    const ssize_t count = local.read(chunk.data(), chunk.size());
    if (count < 0) throw std::system_error(errno, std::generic_category(), "read " + file.string());
    if (count == 0) break;
    // A read may fill only part of the chunk; bytes beyond count are left over from earlier and
    // must stay out of the digest.
    digest.update(ByteView(chunk).first(static_cast<std::size_t>(count)));
  }
  return hexDigest(digest.finish());
}

std::optional<std::string> SFTPChecksum::remoteSHA256(const std::string& remotePath, SSHSession& session) {
  // Quoting keeps the path one shell word, and the "--" in each tool's command keeps a name such
  // as "-c" from being taken as an option.
  const std::string quoted = shellQuoted(remotePath);
  for (const char* tool : remoteTools) {
    if (auto digest = digestOf(session.execute(std::string(tool) + " " + quoted + " 2>/dev/null")))
      return digest;
  }
  return std::nullopt;
}

std::string shellQuoted(std::string_view text) { return ShellQuote::quote(text); }

}  // namespace cvl
