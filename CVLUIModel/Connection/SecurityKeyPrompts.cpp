/*
 * Carries security-key prompts from worker threads to state on the main thread, and brings the
 * user's PIN back. The bridge posts closures to the main executor, while requestPIN waits on a box
 * that the request's answer function resolves. Whatever drops a request must therefore call its
 * answer, or that worker stays blocked.
 */
#include "CVLUIModel/Connection/SecurityKeyPrompts.h"

#include "CVLBase/Concurrency/AnswerBox.h"
#include "CVLBase/Concurrency/Executor.h"
#include "CVLSSH/SecurityKey/HIDSecurityKeyConnector.h"

namespace cvl {

SecurityKeyPrompts& SecurityKeyPrompts::shared() {
  // Never deleted, so closures that run late in shutdown still find the object.
  static SecurityKeyPrompts* const prompts = new SecurityKeyPrompts();
  return *prompts;
}

void SecurityKeyPrompts::setInstruction(std::optional<Instruction> value) {
  assertMainThread();
  if (instruction_ == value) return;
  instruction_ = std::move(value);
  emit instructionChanged();
}

void SecurityKeyPrompts::presentPIN(const std::string& keyName, std::optional<int> retriesLeft,
                                    PINAnswer answer) {
  assertMainThread();
  // Wakes the worker of the older request with no PIN before its answer function is overwritten.
  if (pinRequest_) pinRequest_->answer(std::nullopt);
  setInstruction(std::nullopt);
  pinRequest_ = PINRequest{UUID(), keyName, retriesLeft, std::move(answer)};
  emit pinRequestChanged();
}

void SecurityKeyPrompts::answerPIN(std::optional<SecretBytes> pin) {
  assertMainThread();
  if (pinRequest_) clearPINRequest(std::move(pin));
}

void SecurityKeyPrompts::dismiss() {
  assertMainThread();
  setInstruction(std::nullopt);
  if (pinRequest_) clearPINRequest(std::nullopt);
}

void SecurityKeyPrompts::cancel() {
  assertMainThread();
  // The flag is set before the PIN request is answered, so the woken worker already sees the
  // cancel.
  Bridge::shared()->setCancelled(true);
  setInstruction(std::nullopt);
  answerPIN(std::nullopt);
}

void SecurityKeyPrompts::clearPINRequest(std::optional<SecretBytes> pin) {
  // The request is moved out and the member reset before anything is called. A slot that calls
  // answerPIN again finds no request, so the answer runs once.
  auto request = std::move(*pinRequest_);
  pinRequest_.reset();
  emit pinRequestChanged();
  request.answer(std::move(pin));
}

const std::shared_ptr<SecurityKeyPrompts::Bridge>& SecurityKeyPrompts::Bridge::shared() {
  static const auto bridge = std::make_shared<Bridge>();
  return bridge;
}

void SecurityKeyPrompts::Bridge::showPrompt(SecurityKeyPrompt prompt, const std::string& keyName) {
  MainExecutor::post([prompt, keyName] {
    SecurityKeyPrompts::shared().setInstruction(Instruction{prompt, keyName});
  });
}

std::optional<SecretBytes> SecurityKeyPrompts::Bridge::requestPIN(const std::string& keyName,
                                                                  std::optional<int> retriesLeft) {
  // The closure and the stored answer share the box, which keeps it alive for as long as either
  // may resolve it.
  auto box = std::make_shared<AnswerBox<std::optional<SecretBytes>>>(std::nullopt);
  MainExecutor::post([box, keyName, retriesLeft] {
    SecurityKeyPrompts::shared().presentPIN(
        keyName, retriesLeft, [box](std::optional<SecretBytes> pin) { box->resolve(std::move(pin)); });
  });
  return box->wait();
}

void SecurityKeyPrompts::Bridge::dismissPrompt() {
  // Clears the flag at once on the calling thread, so an earlier cancel does not carry over;
  // hiding the prompt waits for the main thread.
  setCancelled(false);
  MainExecutor::post([] { SecurityKeyPrompts::shared().dismiss(); });
}

bool SecurityKeyPrompts::Bridge::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void SecurityKeyPrompts::Bridge::setCancelled(bool value) {
  std::lock_guard lock(mutex_);
  cancelled_ = value;
}

SecurityKeyClient standardSecurityKeyClient() {
  return {HIDSecurityKeyConnector::usb(), SecurityKeyPrompts::Bridge::shared()};
}

}  // namespace cvl
