#pragma once

#include <string>

namespace cvl {

// A library opened when a feature first needs it rather than linked, so a start that never uses
// the feature never loads it, and the feature can say which library is missing. The environment
// variable CVL_LIBRARY_<STEM> (the soname's stem in capitals: CVL_LIBRARY_LIBPULSE) names a file
// to open in its place. Opened once and kept for the life of the process.
class SharedLibrary {
 public:
  explicit SharedLibrary(std::string soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool isLoaded() const { return handle_ != nullptr; }
  const std::string& soname() const { return soname_; }

  // Points `function` at the library's `name` (looked up in its dependencies too); false when
  // the library is missing or lacks it.
  template <class Function>
  bool bind(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(symbol(name));
    return function != nullptr;
  }

 private:
  void* symbol(const char* name) const;
  std::string soname_;
  void* handle_ = nullptr;
};

// The function table of `Table::soname`, filled once by `Table::bindAll(library, table)`; none
// when the library or one of the functions is missing.
template <class Table>
const Table* loadedTable() {
  static const Table* const table = []() -> const Table* {
    static const SharedLibrary library(Table::soname);
    static Table functions;
    return Table::bindAll(library, functions) ? &functions : nullptr;
  }();
  return table;
}

}  // namespace cvl
