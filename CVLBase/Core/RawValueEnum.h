#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace cvl {

// Raw texts of an enumeration: specialise with `cases`, an array of (case, raw text) in
// the declared order of the cases.
template <class E>
struct EnumRawValues;

template <class E>
std::string_view rawValue(E value) {
  for (const auto& [candidate, text] : EnumRawValues<E>::cases) {
    if (candidate == value) return text;
  }
  return {};
}

// The case whose raw text is exactly the text (case-sensitive), or none.
template <class E>
std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [candidate, raw] : EnumRawValues<E>::cases) {
    if (raw == text) return candidate;
  }
  return std::nullopt;
}

// Every case in declared order.
template <class E>
std::vector<E> allCases() {
  std::vector<E> cases;
  for (const auto& entry : EnumRawValues<E>::cases) cases.push_back(entry.first);
  return cases;
}

}  // namespace cvl
