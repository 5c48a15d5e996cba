#pragma once

#include "CVLBase/Core/Error.h"

namespace cvl {

class CloudImportError : public Error {
 public:
  enum class Case { accountNotFound, invalidAccount };

  static CloudImportError accountNotFound() {
    return CloudImportError(Case::accountNotFound, "cloud account not found");
  }
  static CloudImportError invalidAccount() {
    return CloudImportError(Case::invalidAccount, "cloud account not valid");
  }

  Case kind() const { return case_; }
  bool operator==(const CloudImportError& other) const { return case_ == other.case_; }

 private:
  CloudImportError(Case c, std::string description) : Error(std::move(description)), case_(c) {}
  Case case_;
};

}  // namespace cvl
