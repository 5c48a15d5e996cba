#pragma once

#include <exception>
#include <string>
#include <utility>

namespace cvl {

// Base of every error the system throws. Each area derives one class holding its
// case and payload; `what()` is a developer-facing description, never a secret.
class Error : public std::exception {
 public:
  explicit Error(std::string description) : description_(std::move(description)) {}
  const char* what() const noexcept override { return description_.c_str(); }
  const std::string& description() const { return description_; }

 private:
  std::string description_;
};

}  // namespace cvl
