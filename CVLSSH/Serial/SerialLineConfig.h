#pragma once

#include <termios.h>

#include <cstdint>
#include <map>
#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SerialLineOptions.h"

namespace cvl {

// The line setting of one serial connection, written into a terminal-attributes record.
struct SerialLineConfig {
  using Parity = SerialLineOptions::Parity;
  using FlowControl = SerialLineOptions::FlowControl;

  class Problem : public Error {
   public:
    enum class Case { baudRate, dataBits, stopBits };

    static Problem baudRate(std::int64_t value) { return {Case::baudRate, value}; }
    static Problem dataBits(std::int64_t value) { return {Case::dataBits, value}; }
    static Problem stopBits(std::int64_t value) { return {Case::stopBits, value}; }

    Case problemCase() const { return case_; }
    std::int64_t value() const { return value_; }
    bool operator==(const Problem& other) const { return case_ == other.case_ && value_ == other.value_; }

   private:
    Problem(Case problemCase, std::int64_t value);
    Case case_;
    std::int64_t value_;
  };

  static constexpr std::int64_t minimumBaudRate = 50;
  static constexpr std::int64_t maximumBaudRate = 4000000;

  std::int64_t baudRate = 9600;
  std::int64_t dataBits = 8;
  Parity parity = Parity::none;
  std::int64_t stopBits = 1;
  FlowControl flowControl = FlowControl::none;

  bool operator==(const SerialLineConfig&) const = default;

  // The rates with a speed value of their own; every other valid rate is set exactly on
  // the device after the attributes.
  static const std::map<std::int64_t, speed_t>& standardBaudRates();
  bool hasStandardBaudRate() const;

  // Throws the first Problem found.
  void validate() const;
  // Validates, then sets `attributes` up for the line; untouched when invalid.
  void apply(termios& attributes) const;
};

}  // namespace cvl
