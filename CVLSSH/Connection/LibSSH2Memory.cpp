#include "CVLSSH/Connection/LibSSH2Memory.h"

#include <malloc.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace cvl {

namespace {

constexpr std::size_t classCount = LibSSH2Memory::largestCached / LibSSH2Memory::classStep + 1;

struct Cache {
  std::mutex lock;
  // Blocks by the largest class each can serve.
  std::array<std::vector<void*>, classCount> blocks;
  std::size_t bytes = 0;
};

Cache& cache() {
  static Cache* shared = new Cache;  // outlives every session, even those freed at exit
  return *shared;
}

bool isCachedSize(std::size_t size) {
  return size >= LibSSH2Memory::smallestCached && size <= LibSSH2Memory::largestCached;
}

}  // namespace

void* LibSSH2Memory::allocate(std::size_t size, void**) {
  if (!isCachedSize(size)) return std::malloc(size);
  const std::size_t rounded = (size + classStep - 1) / classStep * classStep;
  {
    Cache& shared = cache();
    std::lock_guard guard(shared.lock);
    auto& blocks = shared.blocks[rounded / classStep];
    if (!blocks.empty()) {
      void* block = blocks.back();
      blocks.pop_back();
      shared.bytes -= malloc_usable_size(block);
      return block;
    }
  }
  // Rounded up, so that the block serves any later request of its class.
  return std::malloc(rounded);
}

void LibSSH2Memory::release(void* block, void**) {
  if (block == nullptr) return;
  const std::size_t usable = malloc_usable_size(block);
  if (isCachedSize(usable / classStep * classStep)) {
    Cache& shared = cache();
    std::lock_guard guard(shared.lock);
    if (shared.bytes + usable <= cacheLimit) {
      auto& blocks = shared.blocks[usable / classStep];
      blocks.push_back(block);
      shared.bytes += usable;
      return;
    }
  }
  std::free(block);
}

void* LibSSH2Memory::reallocate(void* block, std::size_t size, void** abstract) {
  if (block == nullptr) return allocate(size, abstract);
  return std::realloc(block, size);
}

std::size_t LibSSH2Memory::cachedBytes() {
  Cache& shared = cache();
  std::lock_guard guard(shared.lock);
  return shared.bytes;
}

void LibSSH2Memory::releaseCache() {
  Cache& shared = cache();
  std::lock_guard guard(shared.lock);
  for (auto& blocks : shared.blocks) {
    for (void* block : blocks) std::free(block);
    blocks.clear();
    blocks.shrink_to_fit();
  }
  shared.bytes = 0;
}

}  // namespace cvl
