#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

// A theme of the user's own, kept as theme JSON. Hosts, groups and the settings name it by
// its reference "custom:" + upper-case id.
struct CustomTheme {
  static constexpr std::string_view databaseTableName = "customTheme";
  static constexpr std::size_t maxThemeJSONBytes = 65536;
  static constexpr std::size_t maxNameCharacters = 128;
  static constexpr std::string_view referencePrefix = "custom:";

  UUID id;
  std::string name;
  std::string themeJSON;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  std::string themeReference() const { return referenceForID(id); }
  static std::string referenceForID(const UUID& id);
  // The id of a "custom:" reference; none for other texts and for a rest that is no UUID.
  static std::optional<UUID> idFromReference(const std::optional<std::string>& reference);

  static CustomTheme decode(const nlohmann::json& document) { return decodeJSON<CustomTheme>(document); }
  nlohmann::json encode() const { return encodeJSON(*this); }

  bool operator==(const CustomTheme&) const = default;
};

template <class V>
void fields(V& v, CustomTheme& r) {
  v("id", r.id);
  v("name", r.name);
  v("themeJSON", r.themeJSON);
  syncFields(v, r);
}

class CustomThemeError : public Error {
 public:
  enum class Case { emptyName, tooLarge };

  static CustomThemeError emptyName() { return CustomThemeError(Case::emptyName, "the theme name is empty"); }
  static CustomThemeError tooLarge() {
    return CustomThemeError(Case::tooLarge, "the theme JSON is too large");
  }

  Case errorCase() const { return case_; }

 private:
  CustomThemeError(Case errorCase, std::string description)
      : Error(std::move(description)), case_(errorCase) {}
  Case case_;
};

}  // namespace cvl
