/*
 * Maps provider and risk values to their text forms and turns failures of the assistant into
 * AIError values with a sentence for the user. Exceptions of other kinds enter through
 * AIError::from(), which sorts them into cases; message() then picks the sentence and
 * isRetryable() tells whether another attempt makes sense.
 */
#include "CVLUIModel/Assistant/AIProvider.h"

#include "CVLBase/Concurrency/Task.h"
#include "CVLCloud/HTTP/CloudHTTP.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

const std::vector<AIProviderID>& AIProviderIDs::allCases() {
  static const std::vector<AIProviderID> cases{AIProviderID::anthropic};
  return cases;
}

// The argument is ignored while there is a single provider. A second one needs its own text here,
// in fromRawValue() and in allCases().
std::string AIProviderIDs::rawValue(AIProviderID) { return "anthropic"; }

std::optional<AIProviderID> AIProviderIDs::fromRawValue(std::string_view text) {
  if (text == "anthropic") return AIProviderID::anthropic;
  return std::nullopt;
}

std::string AIProviderIDs::displayName(AIProviderID) { return "Anthropic Claude"; }

const std::vector<AIRisk>& AIRisks::allCases() {
  static const std::vector<AIRisk> cases{AIRisk::low, AIRisk::medium, AIRisk::high};
  return cases;
}

std::string AIRisks::rawValue(AIRisk risk) {
  switch (risk) {
    case AIRisk::low:
      return "low";
    case AIRisk::medium:
      return "medium";
    case AIRisk::high:
      return "high";
  }
  // Reached only by a value outside the enum; medium is also the default risk of a suggestion.
  return "medium";
}

// Searches through rawValue(), so both directions share one spelling. The match is exact ("High"
// gives nothing), and a new level is found only once it is in allCases().
std::optional<AIRisk> AIRisks::fromRawValue(std::string_view text) {
  for (const auto risk : allCases()) {
    if (text == rawValue(risk)) return risk;
  }
  return std::nullopt;
}

// The base class gets only the case's position in the enum, such as "AI error 4" for network. The
// readable sentence comes from message().
AIError::AIError(Case errorCase, std::optional<std::string> text, int status)
    : Error("AI error " + std::to_string(static_cast<int>(errorCase))),
      case_(errorCase),
      text_(std::move(text)),
      status_(status) {}

std::string AIError::message() const {
  // Dereferences text_, so shown may be true only when a text is present. The detail follows the
  // sentence in parentheses.
  const auto withDetail = [this](std::string sentence, bool shown) {
    if (shown) sentence += " (" + *text_ + ")";
    return sentence;
  };
  switch (case_) {
    case Case::permission:
      return withDetail(uiText("This API key may not use this model."), text_.has_value());
    case Case::modelNotFound:
      // This case is always created with a text, possibly an empty one, so emptiness is tested
      // too; otherwise the sentence would end in " ()".
      return withDetail(uiText("The model is not available to this API key. Choose another model in Settings "
                               "\u2192 AI Commands."),
                        text_ && !text_->empty());
    case Case::badRequest:
      return withDetail(uiText("The provider rejected the request."), text_.has_value());
    case Case::server:
      return withDetail(uiText("The provider answered with error %1.", {std::to_string(status_)}),
                        text_.has_value());
    case Case::network:
      return uiText("Could not reach the provider: %1", {text_.value_or("")});
    case Case::missingKey:
      return uiText("Add your API key in Settings \u2192 AI Commands.");
    case Case::invalidKeyFormat:
      return uiText("This does not look like an API key. Paste the whole key, without spaces.");
    case Case::invalidKey:
      return uiText("The provider refused the API key. Check it in Settings \u2192 AI Commands.");
    case Case::billing:
      return uiText("The provider reports a billing problem on your account.");
    case Case::rateLimited:
      return uiText("Too many requests or the account's spending limit was reached. Try again later.");
    case Case::overloaded:
      return uiText("The provider is busy right now. Try again in a moment.");
    case Case::refused:
      return uiText("The model declined this request. Try describing it differently.");
    case Case::truncated:
      return uiText("The answer was cut off. Try a shorter request.");
    case Case::malformedResponse:
      return uiText("The answer could not be read. Try again.");
    case Case::cancelled:
      return uiText("Cancelled.");
  }
  return {};
}

// The server case is not among these, whatever its status.
bool AIError::isRetryable() const {
  return case_ == Case::network || case_ == Case::rateLimited || case_ == Case::overloaded;
}

// The pointer must not be null, as std::rethrow_exception requires; the stream's end handler tests
// for that before calling. The first matching handler wins, so the specific types stand before
// std::exception. Unrecognised exceptions become network and therefore count as retryable.
AIError AIError::from(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AIError& aiError) {
    return aiError;
  } catch (const CancellationError&) {
    return cancelled();
  } catch (const CloudHTTPTransportError& transport) {
    return network(transport.text());
  } catch (const std::exception& other) {
    return network(other.what());
  } catch (...) {
    return network("unknown error");
  }
}

}  // namespace cvl
