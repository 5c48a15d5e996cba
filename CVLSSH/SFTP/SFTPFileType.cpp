#include "CVLSSH/SFTP/SFTPFileType.h"

namespace cvl {

SFTPFileType sftpFileType(std::uint32_t mode) {
  switch (mode & 0xF000) {
    case 0x1000:
      return SFTPFileType::fifo;
    case 0x2000:
      return SFTPFileType::characterDevice;
    case 0x4000:
      return SFTPFileType::directory;
    case 0x6000:
      return SFTPFileType::blockDevice;
    case 0x8000:
      return SFTPFileType::regular;
    case 0xA000:
      return SFTPFileType::symlink;
    case 0xC000:
      return SFTPFileType::socket;
    default:
      return SFTPFileType::unknown;
  }
}

}  // namespace cvl
