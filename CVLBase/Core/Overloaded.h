#pragma once

namespace cvl {

// One visitor out of several lambdas, for std::visit.
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace cvl
