#pragma once

#include <cstdint>

#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

// The kind of a remote file, from the type bits of its mode word.
enum class SFTPFileType {
  regular,
  directory,
  symlink,
  characterDevice,
  blockDevice,
  fifo,
  socket,
  unknown,
};

template <>
struct EnumRawValues<SFTPFileType> {
  static constexpr std::array<std::pair<SFTPFileType, std::string_view>, 8> cases{{
      {SFTPFileType::regular, "regular"},
      {SFTPFileType::directory, "directory"},
      {SFTPFileType::symlink, "symlink"},
      {SFTPFileType::characterDevice, "characterDevice"},
      {SFTPFileType::blockDevice, "blockDevice"},
      {SFTPFileType::fifo, "fifo"},
      {SFTPFileType::socket, "socket"},
      {SFTPFileType::unknown, "unknown"},
  }};
};

// Looks only at mode & 0xF000.
SFTPFileType sftpFileType(std::uint32_t mode);

}  // namespace cvl
