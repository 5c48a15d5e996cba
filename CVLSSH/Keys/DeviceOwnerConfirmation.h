#pragma once

#include <functional>
#include <stop_token>
#include <string>

namespace cvl {

// How a key held in the TPM asks its owner before it signs, as the platform's own prompt would.
// The application installs the confirmation its app lock uses; with none installed nobody can be
// asked, and the answer is no. Any thread.
namespace DeviceOwnerConfirmation {

// Blocks the calling worker until the owner answers; false is a refusal. A requested stop
// should end the question with false.
using Check = std::function<bool(const std::string& reason, std::stop_token stop)>;

// Replaces the installed check (an empty one removes it).
void install(Check check);
bool confirm(const std::string& reason, std::stop_token stop);

}  // namespace DeviceOwnerConfirmation

}  // namespace cvl
