#pragma once

#include <functional>
#include <stop_token>
#include <string>

namespace cvl {

// How a key held in the TPM asks its owner before it signs, as the platform's own prompt would.
// The application installs the confirmation its app lock uses. Any thread.
namespace DeviceOwnerConfirmation {

// The owner confirmed, cancelled the question, or could not confirm (a refused password).
enum class Answer { confirmed, cancelled, refused };

// The text of the `deviceError` a key throws when its owner could not confirm.
inline constexpr const char* notConfirmed = "owner not confirmed";

// Blocks the calling worker until the owner answers. A requested stop should end the question
// as cancelled.
using Check = std::function<Answer(const std::string& reason, std::stop_token stop)>;

// Replaces the installed check (an empty one removes it).
void install(Check check);
// With no check installed nobody can be asked: refused.
Answer confirm(const std::string& reason, std::stop_token stop);

}  // namespace DeviceOwnerConfirmation

}  // namespace cvl
