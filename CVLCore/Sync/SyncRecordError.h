#pragma once

#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLCore/Sync/SyncRecordKind.h"

namespace cvl {

// A received record body that cannot be taken: malformed (too large or not a record of the
// kind) or invalid (it decodes but fails the checks; the text says which).
class SyncRecordError : public Error {
 public:
  enum class Case { malformed, invalid };

  static SyncRecordError malformed(SyncRecordKind kind) {
    return SyncRecordError(Case::malformed, kind, {}, "malformed(" + std::string(rawValue(kind)) + ")");
  }
  static SyncRecordError invalid(std::string text) {
    auto description = "invalid(" + text + ")";
    return SyncRecordError(Case::invalid, SyncRecordKind::tag, std::move(text), std::move(description));
  }

  Case errorCase() const { return case_; }
  // The kind of a malformed body.
  SyncRecordKind kind() const { return kind_; }
  // The text of an invalid record.
  const std::string& text() const { return text_; }

  bool operator==(const SyncRecordError& other) const {
    return case_ == other.case_ && (case_ == Case::malformed ? kind_ == other.kind_ : text_ == other.text_);
  }

 private:
  SyncRecordError(Case errorCase, SyncRecordKind kind, std::string text, std::string description)
      : Error(std::move(description)), case_(errorCase), kind_(kind), text_(std::move(text)) {}
  Case case_;
  SyncRecordKind kind_;
  std::string text_;
};

}  // namespace cvl
