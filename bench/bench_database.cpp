// Library database at 10,000 hosts: saving, a cold open, fetching every live host and searching.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/Tag.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int hostCount = 10000;
constexpr int tagCount = 20;
constexpr int repetitions = 7;

double millisecondsOf(const std::function<void()>& body) {
  auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median and best of several runs.
void report(const char* what, const std::function<void()>& body) {
  // The body runs seven times in a row on the same state, so it must be repeatable. After sorting,
  // index 7 / 2 = 3 is the middle run and the front is the fastest.
  std::vector<double> runs;
  for (int i = 0; i < repetitions; ++i) runs.push_back(millisecondsOf(body));
  std::sort(runs.begin(), runs.end());
  std::printf("%-44s median %8.2f ms   best %8.2f ms\n", what, runs[runs.size() / 2], runs.front());
}

}  // namespace

int main() {
  using namespace cvl;
  TemporaryDirectory directory("cvl-bench-database");
  auto file = directory / "corvelssh.sqlite";
  auto now = std::chrono::system_clock::now();

  double saving = 0;
  {
    // The block closes this database before the same file is opened again below, so that the later
    // open starts with a new object.
    auto database = AppDatabase::openDatabase(file);
    std::vector<Tag> tags;
    for (int i = 0; i < tagCount; ++i) {
      // The saved tags are kept because the hosts below refer to them by id.
      tags.push_back(database.saveRecord(Tag{UUID(), "tag-" + std::to_string(i), now, 0, std::nullopt}, now));
    }
    saving = millisecondsOf([&] {
      database.writer().write([&](Database& db) {
        for (int i = 0; i < hostCount; ++i) {
          SSHHost host;
          host.label = "host " + std::to_string(i);
          // Distinct for every host: 9,999 gives 9999 / 256 = 39 and 9999 % 256 = 15, so
          // 10.39.15.1.
          host.address = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".1";
          host.username = "deploy";
          // Two different tags per host, as 7 is not a multiple of 20. Each tag ends up on 1,000
          // hosts: tag 7 on those where i % 20 is 7 and those where it is 0.
          host.tagIDs = {tags[i % tagCount].id, tags[(i + 7) % tagCount].id};
          host.environment = {{"LANG", "C.UTF-8"}};
          host.notes = "rack " + std::to_string(i % 40);
          AppDatabase::saveRecordInDatabase(db, std::move(host), now);
        }
      });
    });
    std::printf("%-44s %8.2f ms\n", "save 10,000 hosts (one transaction)", saving);
    // These 100 hosts stay in the library, so the queries below run over 10,100.
    auto single = millisecondsOf([&] {
      for (int i = 0; i < 100; ++i) {
        SSHHost host;
        host.label = "single " + std::to_string(i);
        host.address = "192.0.2.1";
        database.saveRecord(std::move(host), now);
      }
    });
    std::printf("%-44s %8.2f ms per save\n", "save one host (own transaction, 100 runs)", single / 100);
  }

  // An optional lets the open happen inside the timed closure while the database outlives it for
  // the queries.
  std::optional<AppDatabase> cold;
  std::printf("%-44s %8.2f ms\n", "open the database cold",
              millisecondsOf([&] { cold.emplace(AppDatabase::openDatabase(file)); }));
  std::size_t fetched = 0;
  report("fetch all live hosts", [&] { fetched = cold->fetchRecords<SSHHost>().size(); });
  std::printf("%-44s %zu\n", "  hosts fetched", fetched);
  // Neither loop above sets a group on its hosts.
  report("hosts outside every group (ordered)", [&] { fetched = cold->hostsInGroup(std::nullopt).size(); });
  std::size_t found = 0;
  // 111 labels contain this text: host 99, host 990 to 999 and host 9900 to 9999.
  report("search \"host 99\" (label)", [&] { found = cold->searchHosts("host 99").size(); });
  std::printf("%-44s %zu\n", "  hosts found", found);
  report("search \"tag-7\" (through tags)", [&] { found = cold->searchHosts("tag-7").size(); });
  std::printf("%-44s %zu\n", "  hosts found", found);
  report("search \"no such host\"", [&] { found = cold->searchHosts("no such host").size(); });
  report("search \"\" (every live host)", [&] { found = cold->searchHosts("").size(); });
  return 0;
}
