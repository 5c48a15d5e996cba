/*
 * Both parse() overloads turn their input into a text view and share one parser, whose callback
 * refuses nesting beyond the limit.
 */
#include "CVLCore/Network/OutsideJSON.h"

namespace cvl::OutsideJSON {

namespace {

template <class Input>
nlohmann::json parseBounded(Input&& input) {
  bool tooDeep = false;
  const nlohmann::json::parser_callback_t refuseDeep = [&tooDeep](int depth, nlohmann::json::parse_event_t event,
                                                                   nlohmann::json&) {
    // The outermost container starts at depth 0, so 128 nested levels pass and the 129th is
    // refused.
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth >= maximumDepth) {
      tooDeep = true;
      return false;
    }
    return !tooDeep;
  };
  auto document = nlohmann::json::parse(std::forward<Input>(input), refuseDeep, false);
  // nlohmann turns a top-level value dropped by the callback into null, so the flag is needed to
  // report it as discarded.
  if (tooDeep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return document;
}

}  // namespace

nlohmann::json parse(std::string_view text) { return parseBounded(text); }

nlohmann::json parse(ByteView bytes) {
  return parseBounded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace cvl::OutsideJSON
