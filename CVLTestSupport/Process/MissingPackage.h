#pragma once

#include <string>

namespace cvl {

// The reason a test skips with when a Debian package it needs is not installed: "Missing package "
// and the package's name. The test set-up (scripts/install-deps --tests) installs every such
// package, so `make test` fails on these skips, as on every skip but the hardware tests'
// (scripts/check-test-skips).
inline std::string missingPackage(const std::string& package, const std::string& what) {
  return "Missing package " + package + ": " + what;
}

}  // namespace cvl
