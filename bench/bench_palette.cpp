// Palette query cost per keystroke: a catalogue of 10,000 hosts in 50 groups with tags,
// 1,000 snippets, a few sessions and every action. The palette builds and prepares its rows
// once per model change and ranks them on each keystroke, as typed; the second figure also
// rebuilds the rows from a copied context each time. Prints the median and worst time per
// keystroke of several typed queries, each keystroke's least time over five runs, and the
// same for the palette view (ranked, shown and painted offscreen); the target is under 8 ms.
// For profiling, a first argument sets another host count and a second, "ranked", keeps only
// the first run over the prepared rows.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CVLTerminal/View/QtMainExecutor.h"
#include "CVLUI/App/AppModel.h"
#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/Commands/PaletteCatalog.h"

namespace {

using Clock = std::chrono::steady_clock;

cvl::PaletteContext makeContext(int hostCount) {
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
  for (int i = 0; i < hostCount; ++i) {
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
  for (int i = 0; i < 20; ++i) {
    const auto& host = library.hosts[static_cast<std::size_t>(i * 37) % library.hosts.size()];
    context.recents.push_back("host:" + host.id.uuidString());
  }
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

int main(int argc, char** argv) {
  const int hostCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const bool rebuild = !(argc > 2 && std::string(argv[2]) == "ranked");
  const cvl::PaletteContext base = makeContext(hostCount);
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
      if (!rebuild) continue;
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
  if (!rebuild) return 0;
  rebuilt.print("per keystroke with the rows rebuilt from a copied context");

  // On a busy machine one run mostly measures the wait for a processor: the same queries are
  // typed four more times and each keystroke's least time is kept.
  std::vector<std::string> typed;
  for (const auto& query : queries) {
    for (std::size_t length = 1; length <= query.size(); ++length) typed.push_back(query.substr(0, length));
  }
  std::vector<double> least(typed.size(), 1e300);
  for (int run = 0; run < 5; ++run) {
    for (std::size_t i = 0; i < typed.size(); ++i) {
      const auto start = Clock::now();
      search.results(base, typed[i]);
      least[i] = std::min(least[i], std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  const auto slowest = static_cast<std::size_t>(std::max_element(least.begin(), least.end()) - least.begin());
  std::printf("slowest keystroke by its least of 5 runs: \"%s\" %.2f ms\n", typed[slowest].c_str(), least[slowest]);
  Figures leastFigures{least};
  leastFigures.print("per keystroke, least of 5 runs");

  // The open palette view over the same library: each keystroke ranks, shows the rows and
  // paints the view.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  cvl::QtMainExecutor::install();
  cvl::AppModel model(cvl::AppDatabase::inMemoryDatabase(), nullptr, nullptr, nullptr);
  model.commandServices.canRequest = [](const cvl::PaletteAction&) { return true; };
  model.setLibrary(base.library);
  auto start = Clock::now();
  cvl::CommandPaletteView view(model, true, [](const cvl::PaletteAction&) {}, [] {});
  view.show();
  QCoreApplication::sendPostedEvents();
  view.repaint();
  std::printf("view: opened and painted in %.2f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  Figures viewFigures;
  std::vector<double> viewLeast(typed.size(), 1e300);
  for (int run = 0; run < 3; ++run) {
    for (std::size_t i = 0; i < typed.size(); ++i) {
      start = Clock::now();
      view.setQuery(QString::fromStdString(typed[i]));
      QCoreApplication::sendPostedEvents();
      view.repaint();
      const double time = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (run == 0) viewFigures.all.push_back(time);
      viewLeast[i] = std::min(viewLeast[i], time);
    }
    view.setQuery({});
  }
  viewFigures.print("view: per keystroke, ranked, shown and painted");
  const auto slowestShown = static_cast<std::size_t>(std::max_element(viewLeast.begin(), viewLeast.end()) - viewLeast.begin());
  std::printf("view: slowest keystroke by its least of 3 runs: \"%s\" %.2f ms\n", typed[slowestShown].c_str(),
              viewLeast[slowestShown]);
  Figures viewLeastFigures{viewLeast};
  viewLeastFigures.print("view: per keystroke, least of 3 runs");
  cvl::QtMainExecutor::closeAll();
  return 0;
}
