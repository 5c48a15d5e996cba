// Host library at 10,000 hosts in 200 groups: the host list's filter per keystroke and the
// group tree rebuilt after one save.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CVLUIModel/Hosts/GroupNode.h"
#include "CVLUIModel/Hosts/HostFilter.h"
#include "CVLUIModel/Library/Library.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int hostCount = 10000;
constexpr int groupCount = 200;
constexpr int tagCount = 20;
constexpr int repetitions = 9;

double millisecondsOf(const std::function<void()>& body) {
  auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Nine runs, so the median is the fifth fastest. The body's side effects add up from run to run.
void report(const std::string& what, const std::function<void()>& body) {
  std::vector<double> runs;
  for (int i = 0; i < repetitions; ++i) runs.push_back(millisecondsOf(body));
  std::sort(runs.begin(), runs.end());
  std::printf("%-52s median %8.2f ms   best %8.2f ms\n", what.c_str(), runs[runs.size() / 2], runs.front());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cvl;
  Library library;
  // Twenty top-level groups, each with nine subgroups.
  for (int i = 0; i < groupCount; ++i) {
    HostGroup group;
    group.name = "group " + std::to_string(i);
    // Groups 0, 10, 20 and so on stay at the top level, and the rest hang under the nearest one
    // before them: 57 goes under 57 - 7 = 50. The parent is already in the vector, so its id can
    // be read.
    if (i % 10 != 0) group.parentID = library.groups[static_cast<std::size_t>(i - i % 10)].id;
    library.groups.push_back(group);
  }
  for (int i = 0; i < tagCount; ++i) {
    Tag tag;
    tag.name = "tag-" + std::to_string(i);
    library.tags.push_back(tag);
  }
  // Each group gets 10000 / 200 = 50 hosts and each tag 500, while two hosts in three log in as
  // deploy.
  for (int i = 0; i < hostCount; ++i) {
    SSHHost host;
    host.label = "host-" + std::to_string(i);
    host.address = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1";
    host.username = i % 3 ? "deploy" : "root";
    host.groupID = library.groups[static_cast<std::size_t>(i % groupCount)].id;
    host.tagIDs = {library.tags[static_cast<std::size_t>(i % tagCount)].id};
    library.hosts.push_back(host);
  }
  // From here on a host's index no longer has to match the number in its label.
  Library::sortByLabel(library.hosts);

  // The list view's path: the matches point into the library.
  const auto filterAll = [&](const std::string& typed) {
    return HostFilter::matches(library, SidebarItem::allHosts(), typed).size();
  };
  if (argc > 1) {
    // One query only, for a profiler.
    std::printf("%zu hosts match \"%s\"\n", filterAll(argv[1]), argv[1]);
    return 0;
  }
  for (const std::string query : {"host-12", "h\u00f4st"}) {
    // One report per prefix, as if the query were being typed: h, ho, hos and so on.
    for (std::size_t length = 1; length <= query.size(); ++length) {
      // Whole characters only: "ô" is two bytes.
      if ((static_cast<unsigned char>(query[length - 1]) & 0xC0) == 0xC0) continue;
      const auto typed = query.substr(0, length);
      std::size_t found = 0;
      report("filter all hosts, typed \"" + typed + "\"", [&] { found = filterAll(typed); });
      std::printf("%52s %zu hosts\n", "", found);
    }
  }
  // Group 0 and its subgroups 1 to 9 hold 500 hosts between them.
  report("filter one top-level group with subgroups, \"deploy\"",
         [&] { HostFilter::matches(library, SidebarItem::group(library.groups[0].id), "deploy"); });

  std::size_t rows = 0;
  // The rename stands for the save. Group 57 sits below group 50, so the change is to a nested
  // row. The row count goes into the name and is printed afterwards, which keeps the result in
  // use.
  report("group tree rebuild after one save", [&] {
    library.groups[57].name = "renamed " + std::to_string(rows);
    rows = GroupNode::flattened(GroupNode::build(library.groups)).size();
  });
  std::printf("%52s %zu rows\n", "", rows);
  return 0;
}
