#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The empty input, then every input kept because it once failed, in name order.
TEST(FuzzRegressions, Replay) {
  LLVMFuzzerTestOneInput(nullptr, 0);
  const std::filesystem::path folder(CVL_FUZZ_REGRESSIONS);
  if (!std::filesystem::is_directory(folder)) return;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // A failing input aborts the process: the last name printed is the culprit.
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    std::ifstream stream(file, std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(stream)), {});
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
}

}  // namespace
