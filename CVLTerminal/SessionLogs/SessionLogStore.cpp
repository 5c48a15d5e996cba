#include "CVLTerminal/SessionLogs/SessionLogStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>

#include "CVLBase/Date/DateMath.h"
#include "CVLBase/System/AppPaths.h"
#include "CVLBase/System/RegularFile.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/SessionLogs/SessionLogError.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTerminal/SessionLogs/SessionLogWriter.h"

namespace cvl {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

std::optional<std::int64_t> optionalSigned(const nlohmann::json& object, const char* key, bool& ok) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_integer()) {
    ok = false;
    return std::nullopt;
  }
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    ok = false;
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

std::optional<std::uint64_t> optionalUnsigned(const nlohmann::json& object, const char* key, bool& ok) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_unsigned() && !(found->is_number_integer() && found->get<std::int64_t>() >= 0)) {
    ok = false;
    return std::nullopt;
  }
  return found->get<std::uint64_t>();
}

// Makes one missing folder owner-only; an existing one is checked, not trusted.
void makePrivateFolder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw SessionLogError::fileWriteFailed(path, errno);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw SessionLogError::fileWriteFailed(path, errno);
  if (S_ISLNK(status.st_mode)) throw SessionLogError::directoryRefused(path, "it is a link");
  if (!S_ISDIR(status.st_mode)) throw SessionLogError::directoryRefused(path, "it is not a folder");
  if (status.st_uid != ::geteuid()) throw SessionLogError::directoryRefused(path, "it belongs to another user");
  if ((status.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
    throw SessionLogError::fileWriteFailed(path, errno);
}

}  // namespace

std::string SessionLogRetention::encoded() const {
  nlohmann::json object = nlohmann::json::object();
  if (maxAgeDays) object["maxAgeDays"] = *maxAgeDays;
  if (maxTotalBytes) object["maxTotalBytes"] = *maxTotalBytes;
  return object.dump();
}

std::optional<SessionLogRetention> SessionLogRetention::decode(std::string_view document) {
  const auto object = nlohmann::json::parse(document, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  bool ok = true;
  SessionLogRetention retention{optionalSigned(object, "maxAgeDays", ok), optionalUnsigned(object, "maxTotalBytes", ok)};
  if (!ok) return std::nullopt;
  return retention;
}

std::string SessionLogStore::rawValue(FileKind kind) {
  switch (kind) {
    case FileKind::text:
      return "log";
    case FileKind::raw:
      return "raw";
    case FileKind::metadata:
      return "json";
  }
  return "log";
}

std::optional<SessionLogStore::FileKind> SessionLogStore::fileKind(std::string_view rawValue) {
  if (rawValue == "log") return FileKind::text;
  if (rawValue == "raw") return FileKind::raw;
  if (rawValue == "json") return FileKind::metadata;
  return std::nullopt;
}

std::filesystem::path SessionLogStore::defaultDirectory() {
  return AppPaths::applicationSupportDirectory() / "SessionLogs";
}

void SessionLogStore::ensureDirectory(const std::filesystem::path& directory) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) {
    if (errno != ENOENT) throw SessionLogError::fileWriteFailed(directory, errno);
    std::error_code error;
    if (directory.has_parent_path() && directory.parent_path() != directory) {
      // Missing parents are made owner-only too; existing ones are left as they are.
      std::vector<std::filesystem::path> missing;
      for (auto parent = directory.parent_path(); !parent.empty() && !std::filesystem::exists(parent, error);
           parent = parent.parent_path()) {
        missing.push_back(parent);
        if (parent == parent.parent_path()) break;
      }
      for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) throw SessionLogError::fileWriteFailed(*it, errno);
    }
  }
  makePrivateFolder(directory);
}

std::optional<std::uint64_t> SessionLogStore::fileSize(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

std::filesystem::path SessionLogStore::fileURL(const UUID& id, FileKind kind) const {
  return directory / (Text::lowercased(id.uuidString()) + "." + rawValue(kind));
}

std::optional<SessionLogInfo> SessionLogStore::readInfo(const UUID& id) const {
  Bytes document;
  try {
    document = readRegularFile(fileURL(id, FileKind::metadata), maxMetadataBytes);
  } catch (...) {
    return std::nullopt;
  }
  auto info = SessionLogInfo::decode(document);
  if (!info || info->id != id) return std::nullopt;
  info->textBytes = fileSize(fileURL(id, FileKind::text)).value_or(0);
  info->rawBytes = info->hasRaw ? fileSize(fileURL(id, FileKind::raw)).value_or(0) : 0;
  return info;
}

std::vector<SessionLogInfo> SessionLogStore::list() const {
  std::vector<SessionLogInfo> infos;
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return infos;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.size() <= 5 || !name.ends_with(".json")) continue;
    const auto id = UUID::fromString(std::string_view(name).substr(0, name.size() - 5));
    if (!id) continue;
    if (auto info = readInfo(*id)) infos.push_back(std::move(*info));
  }
  std::stable_sort(infos.begin(), infos.end(), [](const SessionLogInfo& a, const SessionLogInfo& b) {
    if (a.startedAt != b.startedAt) return a.startedAt > b.startedAt;
    return a.part > b.part;
  });
  return infos;
}

bool SessionLogStore::isActive(const UUID& id) { return SessionLogRegistry::contains(id); }

bool SessionLogStore::remove(const UUID& id) const {
  if (isActive(id)) return false;
  for (auto kind : {FileKind::text, FileKind::raw, FileKind::metadata}) {
    std::error_code ignored;
    std::filesystem::remove(fileURL(id, kind), ignored);
  }
  return true;
}

Date SessionLogStore::activityDate(const SessionLogInfo& info) const {
  if (info.endedAt) return *info.endedAt;
  struct stat status {};
  if (::stat(fileURL(info.id, FileKind::text).c_str(), &status) == 0) {
    return DateMath::fromFileTime(status.st_mtim);
  }
  return info.startedAt;
}

std::vector<UUID> SessionLogStore::prune(const SessionLogRetention& retention, Date now) const {
  auto parts = list();
  std::vector<UUID> deleted;
  if (retention.maxAgeDays && *retention.maxAgeDays >= 1) {
    // An age beyond what a Date reaches keeps every part.
    const auto cutoff = DateMath::clampedAdding(now, -double(*retention.maxAgeDays) * secondsPerDay);
    std::set<UUID> aged;
    for (const auto& info : parts) {
      if (activityDate(info) < cutoff && remove(info.id)) {
        deleted.push_back(info.id);
        aged.insert(info.id);
      }
    }
    std::erase_if(parts, [&](const SessionLogInfo& info) { return aged.count(info.id) != 0; });
  }
  if (!retention.maxTotalBytes) return deleted;

  std::uint64_t total = 0;
  for (const auto& info : parts) total += info.totalBytes();
  std::vector<std::pair<Date, const SessionLogInfo*>> byActivity;
  byActivity.reserve(parts.size());
  for (const auto& info : parts) byActivity.emplace_back(activityDate(info), &info);
  std::stable_sort(byActivity.begin(), byActivity.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [date, info] : byActivity) {
    if (total <= *retention.maxTotalBytes) continue;
    if (remove(info->id)) {
      deleted.push_back(info->id);
      total -= std::min(total, info->totalBytes());
    }
  }
  return deleted;
}

std::shared_ptr<SessionLogWriter> SessionLogStore::makeWriter(const UUID& sessionID, const std::optional<UUID>& hostID,
                                                              const std::string& hostLabel,
                                                              const SessionLogWriterOptions& options,
                                                              std::function<void(const SessionLogInfo&)> onPartClosed) const {
  return SessionLogWriter::make(directory, sessionID, hostID, hostLabel, options,
                                [] { return std::chrono::system_clock::now(); }, std::move(onPartClosed));
}

}  // namespace cvl
