#pragma once

#include <cstddef>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Pending bytes: those of `storage` from `head` on. The taken prefix is dropped when
// everything was taken, or once 1 MiB of it has piled up and it outweighs what is left,
// so that dropping it moves each byte at most once.
struct ByteQueue {
  Bytes storage;
  std::size_t head = 0;

  std::size_t size() const { return storage.size() - head; }
  bool empty() const { return head == storage.size(); }
  ByteView pending() const { return ByteView(storage).subspan(head); }
  void append(ByteView bytes) { appendBytes(storage, bytes); }

  void take(std::size_t count) {
    head += count;
    if (head == storage.size()) {
      storage.clear();
      head = 0;
    } else if (head >= 1048576 && head >= size()) {
      storage.erase(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(head));
      head = 0;
    }
  }
};

}  // namespace cvl
