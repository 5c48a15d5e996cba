#pragma once

#include <fstream>
#include <string>

namespace cvl {

// Whether a library of that soname is mapped into this process.
inline bool isLibraryLoaded(const std::string& soname) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/" + soname) != std::string::npos) return true;
  }
  return false;
}

}  // namespace cvl
