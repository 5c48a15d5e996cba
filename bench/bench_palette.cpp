// Palette query cost per keystroke: a catalogue of 10,000 hosts in 50 groups with tags,
// 1,000 snippets, a few sessions and every action. The palette builds and prepares its rows
// once per model change and ranks them on each keystroke, as typed. Each query is typed three
// times, each time into a cleared field, both over the prepared rows and into the palette view
// (ranked, shown and painted offscreen); it prints each query's median and worst keystroke per
// run, and the worst single keystroke of each run. The rows rebuilt from a copied context on
// each keystroke are timed once. The target is under 8 ms.
// Last, a keystroke right after a model change (a host renamed, then its new name typed at once):
// the keystroke's own time and the longest turn of the main thread's loop until the new rows
// are shown (the target is under 50 ms).
// Then opening the palette as the window does, through its presenter, with a query typed in the
// next turn: right as the presenter starts, and again once it has stood a while; the longest turn
// of the main thread's loop from the shortcut until the typed host's row is shown (the target is
// under 50 ms).
// For profiling, a first argument sets another host count and a second, "ranked", keeps only
// one run over the prepared rows.
#include <QApplication>
#include <QMainWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/MainWindow/CommandPresenter.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Commands/PaletteCatalog.h"
#include "LoadAverage.h"
#include "LoopStalls.h"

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

struct Keystroke {
  std::string typed;
  double time;
};

// One typing of a query: each keystroke's time.
struct Typing {
  std::vector<Keystroke> keystrokes;
  double median() const {
    std::vector<double> times;
    for (const auto& keystroke : keystrokes) times.push_back(keystroke.time);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }
  const Keystroke& worst() const {
    return *std::max_element(keystrokes.begin(), keystrokes.end(),
                             [](const auto& a, const auto& b) { return a.time < b.time; });
  }
};

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

constexpr int runs = 3;

// typings[run][query]
void print(const char* what, const std::vector<std::string>& queries, const std::vector<std::vector<Typing>>& typings) {
  std::printf("%s\n", what);
  for (std::size_t q = 0; q < queries.size(); ++q) {
    std::printf("  query %-14s", ("\"" + queries[q] + "\"").c_str());
    for (const auto& run : typings) {
      const auto& worst = run[q].worst();
      std::printf("  median %5.2f worst %5.2f ms %-14s", run[q].median(), worst.time,
                  ("(\"" + worst.typed + "\")").c_str());
    }
    std::printf("\n");
  }
  std::printf("  worst single keystroke per run:");
  for (const auto& run : typings) {
    const Keystroke* worst = nullptr;
    for (const auto& typing : run) {
      if (!worst || typing.worst().time > worst->time) worst = &typing.worst();
    }
    std::printf(" %.2f ms (\"%s\")", worst->time, worst->typed.c_str());
  }
  std::printf("  (target < 8 ms)\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int hostCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const bool full = !(argc > 2 && std::string(argv[2]) == "ranked");
  const cvl::PaletteContext base = makeContext(hostCount);
  const std::vector<std::string> queries = {"web-prod-42", "restart", "sett", "ssh config", "10.0.1.7", "zzzz"};
  std::printf("catalogue: %zu hosts, %zu groups, %zu snippets, %zu sessions, every action\n", base.library.hosts.size(),
              base.library.groups.size(), base.library.snippets.size(), base.sessions.size());
  // The open palette builds its rows once per model change and ranks them on each keystroke.
  const auto buildStart = Clock::now();
  cvl::PaletteCatalog::Search search(cvl::PaletteCatalog::items(base));
  std::printf("rows built and prepared once: %zu rows in %.2f ms\n", search.items().size(), since(buildStart));

  auto typeRanked = [&](const std::string& query) {
    Typing typing;
    search.results(base, "");
    for (std::size_t length = 1; length <= query.size(); ++length) {
      const auto start = Clock::now();
      search.results(base, query.substr(0, length));
      typing.keystrokes.push_back({query.substr(0, length), since(start)});
    }
    return typing;
  };
  if (!full) {
    for (const auto& query : queries) {
      const auto typing = typeRanked(query);
      std::printf("query %-14s median %5.2f ms worst %5.2f ms (\"%s\")\n", ("\"" + query + "\"").c_str(),
                  typing.median(), typing.worst().time, typing.worst().typed.c_str());
    }
    return 0;
  }

  {
    std::vector<double> rebuilt;
    for (const auto& query : queries) {
      for (std::size_t length = 1; length <= query.size(); ++length) {
        const auto start = Clock::now();
        const cvl::PaletteContext context = base;
        cvl::PaletteCatalog::results(context, query.substr(0, length));
        rebuilt.push_back(since(start));
      }
    }
    std::sort(rebuilt.begin(), rebuilt.end());
    std::printf("per keystroke with the rows rebuilt from a copied context: median %.2f ms, worst %.2f ms\n",
                rebuilt[rebuilt.size() / 2], rebuilt.back());
  }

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
  std::printf("view: opened and painted in %.2f ms\n", since(start));
  if (!LoopStalls::turnUntil([&] {
        return std::any_of(view.rows().begin(), view.rows().end(),
                           [](const auto& row) { return row.first.detail == "Connect"; });
      })) {
    std::printf("the view never showed the hosts\n");
    return 1;
  }
  auto typeShown = [&](const std::string& query) {
    Typing typing;
    view.setQuery({});
    QCoreApplication::sendPostedEvents();
    view.repaint();
    for (std::size_t length = 1; length <= query.size(); ++length) {
      const auto keystroke = Clock::now();
      view.setQuery(QString::fromStdString(query.substr(0, length)));
      QCoreApplication::sendPostedEvents();
      view.repaint();
      typing.keystrokes.push_back({query.substr(0, length), since(keystroke)});
    }
    return typing;
  };

  std::vector<std::vector<Typing>> ranked(runs);
  std::vector<std::vector<Typing>> shown(runs);
  for (int run = 0; run < runs; ++run) {
    for (const auto& query : queries) ranked[static_cast<std::size_t>(run)].push_back(typeRanked(query));
    for (const auto& query : queries) shown[static_cast<std::size_t>(run)].push_back(typeShown(query));
  }
  print("per keystroke over the prepared rows, 3 runs:", queries, ranked);
  print("view: per keystroke, ranked, shown and painted, 3 runs:", queries, shown);

  {
    LoopStalls stalls;
    std::vector<double> keystrokes;
    std::vector<double> longest;
    cvl::Library library = base.library;
    for (int run = 0; run < 7; ++run) {
      view.setQuery({});
      LoopStalls::turnUntil([] { return true; });
      const std::string label = "renamed-" + std::to_string(run);
      library.hosts[static_cast<std::size_t>(run * 1013) % library.hosts.size()].label = label;
      stalls.start();
      // The change and the keystroke come as the window gets them: each in a turn of the loop.
      QMetaObject::invokeMethod(&app, [&] { model.setLibrary(library); }, Qt::QueuedConnection);
      QMetaObject::invokeMethod(
          &app,
          [&] {
            const auto keystroke = Clock::now();
            view.setQuery(QString::fromStdString(label));
            QCoreApplication::sendPostedEvents();
            view.repaint();
            keystrokes.push_back(since(keystroke));
          },
          Qt::QueuedConnection);
      LoopStalls::turnUntil([&] { return !view.rows().empty() && view.rows()[0].first.title == label; });
      longest.push_back(stalls.stop());
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    std::sort(longest.begin(), longest.end());
    std::printf("keystroke right after a model change, 7 runs: keystroke median %.2f ms worst %.2f ms; "
                "longest main-thread stall median %.2f ms worst %.2f ms  (target < 50 ms)\n",
                keystrokes[keystrokes.size() / 2], keystrokes.back(), longest[longest.size() / 2], longest.back());
  }

  {
    LoopStalls stalls;
    std::vector<double> first;
    std::vector<double> later;
    const std::string typed = base.library.hosts[41 % base.library.hosts.size()].label;
    // The shortcut and the first keystroke as the window gets them, each in a turn of the loop.
    auto open = [&](cvl::CommandPresenter& presenter) {
      stalls.start();
      QMetaObject::invokeMethod(
          &app, [&] { model.perform(cvl::PaletteAction::app(cvl::AppAction::commandPalette), false); },
          Qt::QueuedConnection);
      QMetaObject::invokeMethod(
          &app, [&] { presenter.palette()->setQuery(QString::fromStdString(typed)); }, Qt::QueuedConnection);
      LoopStalls::turnUntil([&] {
        const auto* palette = presenter.palette();
        return palette && !palette->rows().empty() && palette->rows()[0].first.title == typed;
      });
      const double longest = stalls.stop();
      model.navigation().setShowingPalette(false);
      LoopStalls::turnUntil([&] { return !presenter.paletteSheet(); });
      return longest;
    };
    for (int run = 0; run < 5; ++run) {
      QMainWindow window;
      auto* root = new cvl::RootView(model);
      window.setCentralWidget(root);
      LoopStalls::turnUntil([] { return true; });
      auto* presenter = cvl::installCommands(window, *root);
      first.push_back(open(*presenter));
      LoopStalls::turnUntil([] { return true; }, std::chrono::seconds(1));
      later.push_back(open(*presenter));
    }
    std::sort(first.begin(), first.end());
    std::sort(later.begin(), later.end());
    std::printf("open the palette at %zu hosts, 5 runs: longest main-thread stall as the window starts median "
                "%.2f ms worst %.2f ms; later median %.2f ms worst %.2f ms  (target < 50 ms)\n",
                base.library.hosts.size(), first[first.size() / 2], first.back(), later[later.size() / 2],
                later.back());
  }
  std::printf("load average %.2f\n", loadAverage());
  cvl::QtMainExecutor::closeAll();
  return 0;
}
