#pragma once

#include <string>
#include <variant>

namespace cvl {

// A state that is one of a few plain cases, or a failure with the user's sentence.
template <class Simple>
struct SFTPStatus {
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  // The first plain case unless set.
  std::variant<Failed, Simple> value = Simple{};

  bool is(Simple simple) const {
    const auto* plain = std::get_if<Simple>(&value);
    return plain != nullptr && *plain == simple;
  }
  const std::string* failureMessage() const {
    const auto* failed = std::get_if<Failed>(&value);
    return failed ? &failed->message : nullptr;
  }
  bool operator==(const SFTPStatus&) const = default;
};

}  // namespace cvl
