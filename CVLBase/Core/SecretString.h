#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// Text of a credential (a token, a key, a client secret): its storage is secret pages (left out
// of core dumps, gone from the process once released), and the text is zeroed before it goes.
class SecretString {
 public:
  SecretString() = default;
  SecretString(std::string_view text) : text_(text) {}
  SecretString(const char* text) : text_(text) {}
  SecretString(const std::string& text) : text_(text) {}
  SecretString(const SecretString& other) = default;
  SecretString(SecretString&& other) noexcept : text_(other.text_) { other.clear(); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      clear();
      text_ = other.text_;
    }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      clear();
      text_ = other.text_;
      other.clear();
    }
    return *this;
  }
  ~SecretString() { clear(); }

  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }
  // A plain copy, for an interface that takes one; the caller keeps it short-lived.
  std::string str() const { return std::string(text_); }
  const char* c_str() const { return text_.c_str(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Zeroes the text and empties it.
  void clear() {
    secureZero(text_.data(), text_.size());
    text_.clear();
  }

  bool operator==(const SecretString& other) const { return text_ == other.text_; }

 private:
  std::basic_string<char, std::char_traits<char>, SecretAllocator<char>> text_;
};

}  // namespace cvl
