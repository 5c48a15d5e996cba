#pragma once

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Concurrency/Executor.h"

// The cvl functions a closure type names, outermost first: the origin of a posted job.
inline std::string originOf(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 ? demangled.get() : mangled;
  for (std::size_t at; (at = name.find("(anonymous namespace)::")) != std::string::npos;) name.erase(at, 23);
  std::vector<std::string> functions;
  for (std::size_t at = name.find("cvl::"); at != std::string::npos; at = name.find("cvl::", at + 1)) {
    std::size_t end = at;
    while (end < name.size() && (std::isalnum(static_cast<unsigned char>(name[end])) || name[end] == '_' ||
                                 name[end] == ':'))
      ++end;
    if (end >= name.size() || name[end] != '(') continue;
    std::string function = name.substr(at, end - at);
    if (function.starts_with("cvl::Task::") || function == "cvl::") continue;
    if (std::find(functions.begin(), functions.end(), function) == functions.end()) functions.push_back(function);
  }
  std::string origin;
  for (const auto& function : functions) origin += (origin.empty() ? "" : " > ") + function;
  return origin.empty() ? name.substr(0, 160) : origin;
}

// What the main-thread job being run was posted from; empty outside tagged jobs.
inline std::string currentJobOrigin;

// The main executor with every job tagged by where it was posted from.
class TaggingExecutor final : public cvl::Executor {
 public:
  explicit TaggingExecutor(std::shared_ptr<cvl::Executor> inner) : inner_(std::move(inner)) {}
  void post(std::function<void()> job) override {
    inner_->post([job = std::move(job)] {
      currentJobOrigin = originOf(job.target_type().name());
      job();
    });
  }

 private:
  std::shared_ptr<cvl::Executor> inner_;
};
