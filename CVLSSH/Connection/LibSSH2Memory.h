#pragma once

#include <cstddef>

namespace cvl {

// The allocator given to every libssh2 session. A bulk stream frees a packet the size of the
// last for every one it receives; with plain malloc the heap grows by a window's worth of
// packets, is trimmed back to the system and faults the same pages in again, zeroed, for the
// next. Freed blocks of packet size are kept here (up to `cacheLimit` bytes, shared by all
// sessions) for the next of their size. Every block is an ordinary malloc block, so memory
// libssh2 or its callers free the other way is never mistaken.
class LibSSH2Memory {
 public:
  static constexpr std::size_t smallestCached = 16384;
  static constexpr std::size_t largestCached = 65536;
  static constexpr std::size_t classStep = 4096;
  static constexpr std::size_t cacheLimit = 4194304;

  static void* allocate(std::size_t size, void** abstract);
  static void release(void* block, void** abstract);
  static void* reallocate(void* block, std::size_t size, void** abstract);

  // Bytes held for reuse.
  static std::size_t cachedBytes();
  // Returns every kept block to malloc.
  static void releaseCache();
};

}  // namespace cvl
