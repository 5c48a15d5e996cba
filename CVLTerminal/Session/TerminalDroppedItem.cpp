#include "CVLTerminal/Session/TerminalDroppedItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/System/AppPaths.h"

namespace cvl {

namespace {

constexpr const char* kPngType = "image/png";
constexpr const char* kTiffType = "image/tiff";

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Creates `path` as an owner-only folder, or accepts it when it already is one of ours.
void ensurePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throwErrno("mkdir " + path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throwErrno("lstat " + path);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    throw std::system_error(std::make_error_code(std::errc::permission_denied),
                            "not a private folder: " + path);
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) throwErrno("chmod " + path);
}

std::optional<Bytes> pngFromTiff(const QByteArray& tiff) {
  QImage image;
  if (!image.loadFromData(tiff, "TIFF") || image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return Bytes(png.begin(), png.end());
}

}  // namespace

bool TerminalDroppedItem::operator==(const TerminalDroppedItem& other) const {
  if (kind != other.kind) return false;
  if (kind == Case::file) return path == other.path && isTemporary == other.isTemporary;
  return bytes == other.bytes && suggestedName == other.suggestedName;
}

std::string TerminalDroppedItem::displayName() const {
  if (kind == Case::data) return suggestedName;
  return std::filesystem::path(path).filename().string();
}

std::optional<std::vector<TerminalDroppedItem>> TerminalDroppedItem::read(const QMimeData& pasteboard) {
  std::vector<QUrl> fileUrls;
  for (const QUrl& url : pasteboard.urls()) {
    if (url.isLocalFile()) fileUrls.push_back(url);
  }
  if (!fileUrls.empty()) {
    std::vector<TerminalDroppedItem> items;
    for (const QUrl& url : fileUrls) {
      const std::string path = url.toLocalFile().toStdString();
      std::error_code error;
      const auto status = std::filesystem::status(path, error);
      if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        items.push_back(file(path, false));
      }
    }
    if (items.empty()) return std::nullopt;
    return items;
  }
  if (pasteboard.hasText()) return std::nullopt;
  const std::string name = timestampedName("pasted-image", "png", std::chrono::system_clock::now());
  if (pasteboard.hasFormat(kPngType)) {
    const QByteArray png = pasteboard.data(kPngType);
    return std::vector<TerminalDroppedItem>{data(Bytes(png.begin(), png.end()), name)};
  }
  if (pasteboard.hasFormat(kTiffType)) {
    auto png = pngFromTiff(pasteboard.data(kTiffType));
    if (!png) return std::nullopt;
    return std::vector<TerminalDroppedItem>{data(std::move(*png), name)};
  }
  return std::nullopt;
}

std::string TerminalDroppedItem::timestampedName(const std::string& prefix, const std::string& extension,
                                                 Date date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = prefix + "-" + stamp;
  if (!extension.empty()) name += "." + extension;
  return name;
}

std::string TerminalDroppedItem::makePasteDirectory() {
  const std::string parent = (AppPaths::temporaryDirectory() / "CorvelSSH-Paste").string();
  ensurePrivateFolder(parent);
  const std::string folder = parent + "/" + UUID().uuidString();
  if (::mkdir(folder.c_str(), 0700) != 0) throwErrno("mkdir " + folder);
  return folder;
}

std::string TerminalDroppedItem::writePasteFile(const std::string& directory, const std::string& name,
                                                ByteView bytes) {
  std::string base = std::filesystem::path(name).filename().string();
  if (base.empty() || base == "." || base == "..") base = "pasted";
  const std::string path = directory + "/" + base;
  const int fd = AppPaths::createPrivateFile(path);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      ::unlink(path.c_str());
      errno = saved;
      throwErrno("write " + path);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throwErrno("close " + path);
  return path;
}

}  // namespace cvl
