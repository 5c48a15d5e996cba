/*
 * Keeps the assistant's settings as one JSON document under a single key of the store. On loading,
 * decode replaces each missing or mistyped field with a default, and normalize then brings the
 * values into range. Bytes that cannot be read as a JSON object give default settings instead of
 * an error. On saving, encode writes the fields as they stand, without normalizing them first.
 */
#include "CVLUIModel/Assistant/AISettings.h"

#include <algorithm>
#include <limits>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

constexpr std::size_t kModelLimit = 100;

bool isModelScalar(char32_t scalar) {
  return scalar == U'-' || scalar == U'.' || scalar == U'_' ||
         Text::hasProperty(scalar, Text::ScalarProperty::letter) ||
         Text::hasProperty(scalar, Text::ScalarProperty::mark) ||
         Text::hasProperty(scalar, Text::ScalarProperty::numeric);
}

// A JSON null is treated like a missing key. The pointer refers into the document, so it must not
// outlive it.
const nlohmann::json* member(const nlohmann::json& document, const char* key) {
  const auto found = document.find(key);
  return found == document.end() || found->is_null() ? nullptr : &*found;
}

std::optional<AIProviderID> providerIn(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return AIProviderIDs::fromRawValue(value->get<std::string>());
}

std::optional<std::int64_t> wholeNumberIn(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  // This test must come first, because is_number_integer is also true for unsigned values. Numbers
  // above the signed maximum are rejected, as the cast would make them negative. A fraction such
  // as 25.0 is not a whole number here and gives no value.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

void AISettings::normalize() {
  attachLineCount = std::clamp<std::int64_t>(attachLineCount, 1, 200);
  const auto scalars = Text::scalars(model);
  // The empty check is needed on its own, since all_of is true for an empty range. A model name
  // that fails any test is replaced as a whole, not repaired.
  if (model.empty() || Text::characterCount(model) > kModelLimit ||
      !std::all_of(scalars.begin(), scalars.end(), isModelScalar)) {
    model = std::string(defaultModel);
  }
  const auto& locales = SpeechLocales::supported();
  if (dictationLocale && std::find(locales.begin(), locales.end(), *dictationLocale) == locales.end()) {
    dictationLocale.reset();
  }
}

AISettings AISettings::decode(const nlohmann::json& document) {
  // Only a document that is not an object throws, and load catches it. Wrong fields inside an
  // object do not.
  if (!document.is_object())
    throw nlohmann::json::type_error::create(302, "settings are not an object", &document);
  AISettings settings;
  if (const auto* value = member(document, "enabled"); value && value->is_boolean()) {
    settings.enabled = value->get<bool>();
  }
  settings.provider = providerIn(member(document, "provider")).value_or(AIProviderID::anthropic);
  if (const auto* value = member(document, "model"); value && value->is_string()) {
    settings.model = value->get<std::string>();
  }
  // Unlike provider, this has no fallback: an unknown name leaves it unset, so consent is never
  // assumed for a provider.
  settings.consentedProvider = providerIn(member(document, "consentedProvider"));
  settings.attachLineCount = wholeNumberIn(member(document, "attachLineCount")).value_or(25);
  if (const auto* value = member(document, "dictationLocale"); value && value->is_string()) {
    settings.dictationLocale = value->get<std::string>();
  }
  settings.normalize();
  return settings;
}

nlohmann::json AISettings::encode() const {
  nlohmann::json document = {{"enabled", enabled},
                             {"provider", AIProviderIDs::rawValue(provider)},
                             {"model", model},
                             {"attachLineCount", attachLineCount}};
  // Unset optionals are left out, and decode reads a missing key as unset.
  if (consentedProvider) document["consentedProvider"] = AIProviderIDs::rawValue(*consentedProvider);
  if (dictationLocale) document["dictationLocale"] = *dictationLocale;
  return document;
}

AISettings AISettings::load(const KeyValueStore& store) {
  auto bytes = store.data(storageKey);
  if (!bytes) return {};
  try {
    // A syntax error from parse and the type error from decode both end in the handler below.
    return decode(nlohmann::json::parse(bytes->begin(), bytes->end()));
  } catch (const std::exception&) {
    return {};
  }
}

void AISettings::save(KeyValueStore& store) const {
  std::string text;
  try {
    // dump throws when a string is not valid UTF-8, and nothing is then stored in place of the
    // text.
    text = encode().dump();
  } catch (const nlohmann::json::exception&) {
    store.set(std::nullopt, storageKey);
    return;
  }
  store.set(Bytes(text.begin(), text.end()), storageKey);
}

const std::vector<std::string>& SpeechLocales::supported() {
  // normalize compares against these by exact text, so a locale missing from this list is cleared
  // on loading.
  static const std::vector<std::string> locales{"ro-RO", "en-US"};
  return locales;
}

}  // namespace cvl
