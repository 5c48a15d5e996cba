/*
 * Gives names to the byte values that frame Telnet commands and number the options, so that code
 * comparing or emitting them needs no bare figures.
 */
#pragma once

#include <cstdint>

// Telnet commands and the options the client negotiates.
namespace cvl::TelnetByte {

inline constexpr std::uint8_t SE = 240;
inline constexpr std::uint8_t NOP = 241;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t IAC = 255;

// Option numbers overlap the sub-command values below; a byte's place in the sequence tells them
// apart.
inline constexpr std::uint8_t BINARY = 0;
inline constexpr std::uint8_t ECHO = 1;
inline constexpr std::uint8_t SGA = 3;
inline constexpr std::uint8_t TERMINAL_TYPE = 24;
inline constexpr std::uint8_t NAWS = 31;

// TERMINAL-TYPE sub-commands.
inline constexpr std::uint8_t IS = 0;
inline constexpr std::uint8_t SEND = 1;

}  // namespace cvl::TelnetByte
