#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl::OutsideJSON {

// Deeper than any document we exchange; a deeper one would cost the recursive copies and
// dumps of nlohmann's values more stack than a worker thread has.
constexpr int maximumDepth = 128;

// A document that came from outside (a server, a model, a file someone chose): the discarded
// value when it is not JSON or nests deeper than `maximumDepth`.
nlohmann::json parse(std::string_view text);
nlohmann::json parse(ByteView bytes);

}  // namespace cvl::OutsideJSON
