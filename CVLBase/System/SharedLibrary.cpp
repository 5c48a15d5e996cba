#include "CVLBase/System/SharedLibrary.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>

namespace cvl {

namespace {

std::string overrideVariable(const std::string& soname) {
  std::string name = "CVL_LIBRARY_";
  for (const char c : soname.substr(0, soname.find(".so"))) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
  }
  return name;
}

}  // namespace

SharedLibrary::SharedLibrary(std::string soname) : soname_(std::move(soname)) {
  const char* replacement = std::getenv(overrideVariable(soname_).c_str());
  handle_ = ::dlopen(replacement != nullptr ? replacement : soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace cvl
