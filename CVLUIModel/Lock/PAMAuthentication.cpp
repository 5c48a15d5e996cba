/*
 * Runs one PAM transaction per password check: start, authenticate, check the account, end. PAM
 * does not take the password as an argument but calls converse for it, which finds it through the
 * conversation's context pointer. The remaining functions pick the service configuration and the
 * account name that such a check needs.
 */
#include "CVLUIModel/Lock/PAMAuthentication.h"

#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "CVLUIModel/Lock/PAMLibrary.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// Answers every echo-off prompt with the password; other prompts get no answer.
int converse(int count, const pam_message** messages, pam_response** responses, void* context) {
  // PAM passes the number of messages; one outside its own limits is refused before it sizes an
  // allocation.
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  const auto& password = *static_cast<const SecretBytes*>(context);
  // PAM releases the answers with free, so they must come from the C allocator. Zeroed entries
  // also serve as the empty answers for prompts skipped below.
  auto* answers = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!answers) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style != PAM_PROMPT_ECHO_OFF) continue;
    // The extra zeroed byte ends the string, since the copied password brings no terminator.
    auto* text = static_cast<char*>(std::calloc(password.size() + 1, 1));
    if (!text) {
      // On an error PAM takes over nothing, so the answers already filled in are wiped and freed
      // here.
      for (int j = 0; j < i; ++j) {
        if (answers[j].resp) {
          sodium_memzero(answers[j].resp, std::strlen(answers[j].resp));
          std::free(answers[j].resp);
        }
      }
      std::free(answers);
      return PAM_BUF_ERR;
    }
    if (password.size() > 0) std::memcpy(text, password.data(), password.size());
    answers[i].resp = text;
  }
  *responses = answers;
  return PAM_SUCCESS;
}

}  // namespace

bool PAMAuthentication::isAvailable(std::string_view service) {
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be examined counts as
  // absent.
  return std::filesystem::exists(std::filesystem::path("/etc/pam.d") / std::string(service), error) ||
         std::filesystem::exists("/etc/pam.conf", error);
}

std::string PAMAuthentication::serviceName() {
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::path("/etc/pam.d") / std::string(applicationService), error))
    return std::string(applicationService);
  return std::string(defaultService);
}

DeviceAuthResult PAMAuthentication::authenticate(const std::string& user, const SecretBytes& password,
                                                 std::string_view service) {
  const PAMLibrary* pam = PAMLibrary::load();
  if (!pam) {
    return DeviceAuthResult::failed(uiText("%1 needs %2, which is not installed.",
                                           {uiText("Checking the login password"), PAMLibrary::soname}));
  }
  // PAM's context pointer is not const, but converse only reads the password through it.
  pam_conv conversation{converse, const_cast<SecretBytes*>(&password)};
  pam_handle_t* handle = nullptr;
  if (pam->pam_start(std::string(service).c_str(), user.c_str(), &conversation, &handle) != PAM_SUCCESS) {
    return DeviceAuthResult::unavailable();
  }
  int status = pam->pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // A correct password is not enough: the account check can still refuse, for example an expired
  // account.
  if (status == PAM_SUCCESS) status = pam->pam_acct_mgmt(handle, PAM_SILENT);
  // The text is copied before pam_end, because the handle it is asked from is gone afterwards.
  const std::string message = status == PAM_SUCCESS ? std::string() : pam->pam_strerror(handle, status);
  pam->pam_end(handle, status);
  return status == PAM_SUCCESS ? DeviceAuthResult::success() : DeviceAuthResult::failed(message);
}

std::string PAMAuthentication::currentUser() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  // The entry points into the local buffer, so the name is returned as a copy.
  return found->pw_name;
}

}  // namespace cvl
