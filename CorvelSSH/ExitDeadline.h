#pragma once

#include <chrono>

namespace cvl::ExitDeadline {

// How long the application may take to go once its event loop has ended.
inline constexpr std::chrono::seconds standardBound{5};

// Ends the process with `status` once `bound` has passed, should it not have ended before
// (a worker that never returns keeps its joining destructor waiting).
void arm(std::chrono::seconds bound, int status);

}  // namespace cvl::ExitDeadline
