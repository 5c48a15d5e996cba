#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

// The parity and flow control of a serial line, shared by the stored host settings and the
// line set up on the device.
namespace SerialLineOptions {
enum class Parity { none, even, odd };
enum class FlowControl { none, rtsCts, xonXoff };
}  // namespace SerialLineOptions

template <>
struct EnumRawValues<SerialLineOptions::Parity> {
  static constexpr std::array<std::pair<SerialLineOptions::Parity, std::string_view>, 3> cases{{
      {SerialLineOptions::Parity::none, "none"},
      {SerialLineOptions::Parity::even, "even"},
      {SerialLineOptions::Parity::odd, "odd"},
  }};
};

template <>
struct EnumRawValues<SerialLineOptions::FlowControl> {
  static constexpr std::array<std::pair<SerialLineOptions::FlowControl, std::string_view>, 3> cases{{
      {SerialLineOptions::FlowControl::none, "none"},
      {SerialLineOptions::FlowControl::rtsCts, "rtsCts"},
      {SerialLineOptions::FlowControl::xonXoff, "xonXoff"},
  }};
};

}  // namespace cvl
