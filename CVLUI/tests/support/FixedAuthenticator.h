#pragma once

#include <functional>
#include <string>

#include "CVLUIModel/Lock/DeviceAuthenticating.h"

namespace cvl::testing {

// A device owner who always gives the same answer, counting the questions.
class FixedAuthenticator final : public DeviceAuthenticating {
 public:
  FixedAuthenticator(bool can, DeviceAuthResult answer) : result(std::move(answer)), can_(can) {}
  bool canAuthenticate() const override { return can_; }
  void authenticate(const std::string&, std::function<void(DeviceAuthResult)> completion) override {
    ++asked;
    completion(result);
  }
  int asked = 0;
  // The answer, changeable between questions.
  DeviceAuthResult result;

 private:
  bool can_;
};

}  // namespace cvl::testing
