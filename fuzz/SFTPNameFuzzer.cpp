#include <chrono>
#include <string>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/SFTP/LibSSH2SFTPClient.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

namespace {

std::uint64_t number(fuzz::FuzzInput& in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | in.byte();
  return value;
}

bool holds(const std::optional<Date>& date, std::uint64_t seconds) {
  return date && std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count() ==
                     static_cast<std::int64_t>(seconds);
}

}  // namespace

// One name of a listing as the server sent it: the attribute flags (one byte), size (8 bytes),
// uid, gid, permissions, atime and mtime (4 bytes each, as the protocol carries them), the
// directory (a piece), then the name's bytes. An attribute is present exactly when its flag
// is; a listed entry has a plain UTF-8 name under the directory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  LIBSSH2_SFTP_ATTRIBUTES raw{};
  raw.flags = in.byte();
  raw.filesize = number(in, 8);
  raw.uid = number(in, 4);
  raw.gid = number(in, 4);
  raw.permissions = number(in, 4);
  raw.atime = number(in, 4);
  raw.mtime = number(in, 4);
  std::string directory(in.pieceText());
  if (!directory.ends_with('/')) directory += '/';
  const std::string_view name = in.restText();

  const SFTPAttributes attributes = LibSSH2SFTPClient::convertAttributes(raw);
  fuzz::require(attributes.size.has_value() == ((raw.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0));
  fuzz::require(attributes.uid.has_value() == ((raw.flags & LIBSSH2_SFTP_ATTR_UIDGID) != 0));
  fuzz::require(attributes.mode.has_value() == ((raw.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0));
  if (raw.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) {
    fuzz::require(holds(attributes.accessTime, raw.atime) && holds(attributes.modificationTime, raw.mtime));
  } else {
    fuzz::require(!attributes.accessTime && !attributes.modificationTime);
  }
  if (attributes.mode) {
    fuzz::require(*attributes.permissions() == (*attributes.mode & 07777));
    fuzz::require(attributes.fileType() == sftpFileType(*attributes.mode));
  } else {
    fuzz::require(attributes.fileType() == SFTPFileType::unknown && !attributes.permissions());
  }
  (void)std::hash<SFTPAttributes>{}(attributes);

  const auto entry = LibSSH2SFTPClient::listedEntry(directory, name, raw);
  if (!entry) return 0;
  fuzz::require(!entry->name.empty() && entry->name != "." && entry->name != "..");
  fuzz::require(entry->name.find_first_of(std::string_view("/\0", 2)) == std::string::npos);
  fuzz::require(Text::decodeUTF8(entry->name) == entry->name);
  fuzz::require(entry->path == directory + std::string(name) && entry->attributes == attributes);
  (void)std::hash<SFTPEntry>{}(*entry);
  return 0;
}
