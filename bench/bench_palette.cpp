// Palette query cost per keystroke: a catalogue of 10,000 hosts in 50 groups with tags,
// 1,000 snippets, a few sessions and every action. The palette builds and prepares its rows
// once per model change and ranks them on each keystroke, as typed; the second figure also
// rebuilds the rows from a copied context each time. Prints the median and worst time per keystroke of several typed
// queries; the target is under 8 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CVLUI/Commands/PaletteCatalog.h"

namespace {

using Clock = std::chrono::steady_clock;

cvl::PaletteContext makeContext() {
  cvl::PaletteContext context;
  auto& library = context.library;
  for (int i = 0; i < 8; ++i) {
    cvl::Tag tag;
    tag.name = "tag" + std::to_string(i);
    library.tags.push_back(tag);
  }
  for (int i = 0; i < 50; ++i) {
    cvl::HostGroup group;
    group.name = "Group " + std::to_string(i);
    if (i >= 10) group.parentID = library.groups[static_cast<std::size_t>(i % 10)].id;
    group.username = i % 3 ? std::optional<std::string>("deploy") : std::nullopt;
    library.groups.push_back(group);
  }
  const char* roles[] = {"web", "db", "cache", "queue", "api", "worker", "edge", "build"};
  for (int i = 0; i < 10000; ++i) {
    cvl::SSHHost host;
    host.label = std::string(roles[i % 8]) + "-" + (i % 2 ? "prod" : "staging") + "-" + std::to_string(i);
    host.address = "10." + std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + "." +
                   std::to_string(i % 256);
    host.groupID = library.groups[static_cast<std::size_t>(i % 50)].id;
    host.tagIDs = {library.tags[static_cast<std::size_t>(i % 8)].id};
    if (i % 7 == 0) host.port = 2222;
    library.hosts.push_back(host);
  }
  for (int i = 0; i < 1000; ++i) {
    cvl::Snippet snippet;
    snippet.name = "Snippet " + std::to_string(i) + " restart service";
    snippet.script = "sudo systemctl restart app" + std::to_string(i);
    snippet.tagIDs = {library.tags[static_cast<std::size_t>(i % 8)].id};
    library.snippets.push_back(snippet);
  }
  for (int i = 0; i < 4; ++i) context.sessions.push_back({cvl::UUID(), "session " + std::to_string(i), i == 0});
  context.selectedSessionID = context.sessions[0].id;
  context.selectedHostID = library.hosts[0].id;
  context.syncOn = true;
  context.lockEnabled = true;
  for (int i = 0; i < 20; ++i) context.recents.push_back("host:" + library.hosts[static_cast<std::size_t>(i * 37)].id.uuidString());
  return context;
}

}  // namespace

namespace {

struct Figures {
  std::vector<double> all;
  void print(const char* what) {
    std::sort(all.begin(), all.end());
    std::printf("%s: median %.2f ms, worst %.2f ms (target < 8 ms)\n", what, all[all.size() / 2], all.back());
  }
};

}  // namespace

int main() {
  const cvl::PaletteContext base = makeContext();
  const std::vector<std::string> queries = {"web-prod-42", "restart", "sett", "ssh config", "10.0.1.7", "zzzz"};
  std::printf("catalogue: %zu hosts, %zu groups, %zu snippets, %zu sessions, every action\n", base.library.hosts.size(),
              base.library.groups.size(), base.library.snippets.size(), base.sessions.size());
  // The open palette builds its rows once per model change and ranks them on each keystroke.
  const auto buildStart = Clock::now();
  cvl::PaletteCatalog::Search search(cvl::PaletteCatalog::items(base));
  std::printf("rows built and prepared once: %zu rows in %.2f ms\n", search.items().size(),
              std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count());
  Figures ranked;
  Figures rebuilt;
  for (const auto& query : queries) {
    std::vector<double> times;
    std::vector<double> rebuiltTimes;
    std::size_t rows = 0;
    for (std::size_t length = 1; length <= query.size(); ++length) {
      auto start = Clock::now();
      rows = search.results(base, query.substr(0, length)).size();
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      start = Clock::now();
      const cvl::PaletteContext context = base;
      cvl::PaletteCatalog::results(context, query.substr(0, length));
      rebuiltTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ranked.all.insert(ranked.all.end(), times.begin(), times.end());
    rebuilt.all.insert(rebuilt.all.end(), rebuiltTimes.begin(), rebuiltTimes.end());
    std::sort(times.begin(), times.end());
    std::printf("query %-14s keystrokes %2zu  median %7.2f ms  worst %7.2f ms  rows %zu\n",
                ("\"" + query + "\"").c_str(), times.size(), times[times.size() / 2], times.back(), rows);
  }
  ranked.print("per keystroke over the prepared rows");
  rebuilt.print("per keystroke with the rows rebuilt from a copied context");
  return 0;
}
