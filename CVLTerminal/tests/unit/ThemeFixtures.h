#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Themes/ThemeImportError.h"

namespace cvl {

inline void PrintTo(const ThemeImportError& error, std::ostream* out) { *out << error.what(); }

}  // namespace cvl

namespace cvl::test {

// Helpers the Python fixtures below share: keyed archives of colours and fonts written with plistlib.
inline constexpr const char* kPlistPrelude = R"PY(
import plistlib, sys
from plistlib import UID

def keyed(objects, root=1):
    return plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$version': 100000,
                           '$top': {'root': UID(root)}, '$objects': ['$null'] + objects},
                          fmt=plistlib.FMT_BINARY)

def numbers(*values):
    return (' '.join(repr(float(v)) for v in values) + '\0').encode()

def color(space, **fields):
    body = {'NSColorSpace': space, '$class': UID(2)}
    body.update(fields)
    return keyed([body, {'$classname': 'NSColor', '$classes': ['NSColor', 'NSObject']}])

def rgb(r, g, b, *alpha):
    return color(1, NSRGB=numbers(r, g, b, *alpha))

def white(w, *alpha):
    return color(3, NSWhite=numbers(w, *alpha))

def font(name, size):
    body = {'NSSize': float(size), 'NSfFlags': 16, '$class': UID(3)}
    if name is not None:
        body['NSName'] = UID(2)
    return keyed([body, name or 'unused', {'$classname': 'NSFont', '$classes': ['NSFont', 'NSObject']}])

def out(data):
    sys.stdout.buffer.write(data)
)PY";

// Runs a Python script after the prelude and returns what it wrote to standard output.
inline Bytes python(const std::string& script) {
  char path[] = "/tmp/cvl-theme-fixture-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "no temporary file";
    return {};
  }
  close(fd);
  std::ofstream(path) << kPlistPrelude << script << "\n";
  Bytes output;
  if (FILE* pipe = popen((std::string("/usr/bin/python3 ") + path).c_str(), "r")) {
    std::array<unsigned char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
      output.insert(output.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(pclose(pipe), 0) << script;
  }
  std::remove(path);
  return output;
}

}  // namespace cvl::test
