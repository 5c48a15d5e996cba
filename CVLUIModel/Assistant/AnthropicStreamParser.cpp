/*
 * Collects one streamed answer line by line and judges it at the end. consume picks the data
 * lines, reads the event type from their JSON and stores text, stop reason, model or error in the
 * fields. finish then either throws the error that fits this state or hands the collected text to
 * AISuggestionParser. Since the fields are never reset as a whole, each attempt needs a fresh
 * parser. The error mapping at the end serves both stream events and HTTP statuses.
 */
#include "CVLUIModel/Assistant/AnthropicStreamParser.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "CVLCore/Network/OutsideJSON.h"
#include "CVLUIModel/Assistant/AIRequestBuilder.h"

namespace cvl {

namespace {

// Gives no value for a non-object, a missing name, a null or a non-string, so callers need no type
// checks of their own.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool AnthropicStreamParser::consume(std::string_view line) {
  // Server-sent event lines may end in a carriage return and line feed, and the caller removes
  // only the line feed.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > maxLineBytes) {
    overflowed = true;
    return false;
  }
  // Other lines, such as event names and blank separators, are skipped, because the JSON carries
  // its own type.
  if (line.substr(0, 5) != "data:") return false;
  auto event = OutsideJSON::parse(trimmedSpacesAndTabs(line.substr(5)));
  if (event.is_discarded()) return false;
  const auto type = stringMember(event, "type");
  if (!type) return false;
  if (*type == "message_start") {
    model = event.contains("message") ? stringMember(event["message"], "model") : std::nullopt;
  } else if (*type == "content_block_start") {
    if (event.contains("content_block") && stringMember(event["content_block"], "type") == "fallback") {
      // From here on, text is collected twice: in full, and separately from this point. Another
      // fallback block starts the separate copy over.
      textAfterFallback = std::string();
    }
  } else if (*type == "content_block_delta") {
    if (!event.contains("delta")) return false;
    const auto& delta = event["delta"];
    const auto piece = stringMember(delta, "text");
    if (stringMember(delta, "type") != "text_delta" || !piece) return false;
    // Checked before appending, so text never grows past the limit. Once the flag is set no more
    // text is added, and finish rejects the answer.
    if (overflowed || text.size() + piece->size() > maxTextBytes) {
      overflowed = true;
      return false;
    }
    text += *piece;
    if (textAfterFallback) *textAfterFallback += *piece;
    return true;
  } else if (*type == "message_delta") {
    if (event.contains("delta")) {
      // A null stop reason leaves an earlier one in place.
      if (auto reason = stringMember(event["delta"], "stop_reason")) stopReason = std::move(reason);
    }
  } else if (*type == "message_stop") {
    finished = true;
  } else if (*type == "error") {
    static const nlohmann::json none;
    const auto& error = event.contains("error") ? event["error"] : none;
    streamError =
        AnthropicErrors::mapError(stringMember(error, "type"), std::nullopt, stringMember(error, "message"));
  }
  return false;
}

// The order matters: overflow, stream errors, refusals and cut-off answers are reported as such
// before parsing, which would otherwise report them as malformed. Either a stop reason or the
// message_stop event is enough to count the stream as complete.
AICommandSuggestion AnthropicStreamParser::finish() const {
  if (overflowed) throw AIError::malformedResponse();
  if (streamError) throw *streamError;
  if (stopReason == "refusal") throw AIError::refused();
  if (stopReason == "max_tokens") throw AIError::truncated();
  if (!stopReason && !finished) throw AIError::network("stream ended early");
  try {
    return AISuggestionParser::parse(text);
  } catch (const AIError&) {
    // If the model broke off halfway through an object and a fallback began a new one, the full
    // text holds both and does not parse. The part after the switch is then tried alone. Without a
    // fallback the first error stands.
    if (!textAfterFallback) throw;
    return AISuggestionParser::parse(*textAfterFallback);
  }
}

// A status or a type is enough for a match, and the first match wins. Status 400 with type
// billing_error therefore gives billing, because that test comes before the one for 400.
AIError AnthropicErrors::mapError(const std::optional<std::string>& type, std::optional<int> status,
                                  const std::optional<std::string>& message) {
  const auto isStatus = [&status](std::initializer_list<int> codes) {
    return status && std::find(codes.begin(), codes.end(), *status) != codes.end();
  };
  const auto isType = [&type](std::initializer_list<const char*> names) {
    return type &&
           std::any_of(names.begin(), names.end(), [&type](const char* name) { return *type == name; });
  };
  if (isStatus({401}) || isType({"authentication_error"})) return AIError::invalidKey();
  if (isStatus({402}) || isType({"billing_error"})) return AIError::billing();
  if (isStatus({403}) || isType({"permission_error"})) return AIError::permission(message);
  if (isStatus({404}) || isType({"not_found_error"})) return AIError::modelNotFound(message.value_or(""));
  if (isStatus({429}) || isType({"rate_limit_error"})) return AIError::rateLimited();
  if (isStatus({529}) || isType({"overloaded_error"})) return AIError::overloaded();
  if (isStatus({400, 413}) || isType({"invalid_request_error", "request_too_large"})) {
    return AIError::badRequest(message);
  }
  // Errors inside a stream come without a status, so an unknown type ends here with 0, and its
  // name stands in for a missing message.
  if (!status) return AIError::server(0, message ? message : type);
  // Other server-side statuses, such as 503, count as overloaded; a status like 418 keeps its
  // number.
  if (*status >= 500) return AIError::overloaded();
  return AIError::server(*status, message);
}

}  // namespace cvl
