#include "CVLUI/Assistant/AISettings.h"

#include <cmath>
#include <stdexcept>

namespace cvl {

namespace {

AIProviderID providerFrom(const nlohmann::json& value) {
  if (value.get<std::string>() == "anthropic") return AIProviderID::anthropic;
  throw std::invalid_argument("unknown AI provider");
}

std::string rawValue(AIProviderID) { return "anthropic"; }

}  // namespace

AISettings AISettings::decode(const nlohmann::json& document) {
  AISettings settings;
  settings.enabled = document.at("enabled").get<bool>();
  settings.provider = providerFrom(document.at("provider"));
  settings.model = document.at("model").get<std::string>();
  if (auto found = document.find("consentedProvider"); found != document.end() && !found->is_null()) {
    settings.consentedProvider = providerFrom(*found);
  }
  const auto& lines = document.at("attachLineCount");
  if (!lines.is_number_integer() &&
      !(lines.is_number_float() && lines.get<double>() == std::trunc(lines.get<double>()))) {
    throw std::invalid_argument("attachLineCount is not a whole number");
  }
  settings.attachLineCount = lines.get<std::int64_t>();
  if (auto found = document.find("dictationLocale"); found != document.end() && !found->is_null()) {
    settings.dictationLocale = found->get<std::string>();
  }
  return settings;
}

nlohmann::json AISettings::encode() const {
  nlohmann::json document = {{"enabled", enabled},
                             {"provider", rawValue(provider)},
                             {"model", model},
                             {"attachLineCount", attachLineCount}};
  if (consentedProvider) document["consentedProvider"] = rawValue(*consentedProvider);
  if (dictationLocale) document["dictationLocale"] = *dictationLocale;
  return document;
}

AISettings AISettings::load(const KeyValueStore& store) {
  auto bytes = store.data(storageKey);
  if (!bytes) return {};
  try {
    return decode(nlohmann::json::parse(bytes->begin(), bytes->end()));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace cvl
