#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

// The operating system of a remote host, kept as its raw text in a host's osHint.
enum class ServerOS {
  debian,
  ubuntu,
  raspbian,
  mint,
  kali,
  pop,
  centos,
  rhel,
  rocky,
  alma,
  fedora,
  oracle,
  amazon,
  opensuse,
  alpine,
  arch,
  manjaro,
  gentoo,
  nixos,
  freebsd,
  openbsd,
  netbsd,
  macos,
  windows,
  linux,
  unknown
};

template <>
struct EnumRawValues<ServerOS> {
  static constexpr std::array<std::pair<ServerOS, std::string_view>, 26> cases{{
      {ServerOS::debian, "debian"}, {ServerOS::ubuntu, "ubuntu"},     {ServerOS::raspbian, "raspbian"},
      {ServerOS::mint, "mint"},     {ServerOS::kali, "kali"},         {ServerOS::pop, "pop"},
      {ServerOS::centos, "centos"}, {ServerOS::rhel, "rhel"},         {ServerOS::rocky, "rocky"},
      {ServerOS::alma, "alma"},     {ServerOS::fedora, "fedora"},     {ServerOS::oracle, "oracle"},
      {ServerOS::amazon, "amazon"}, {ServerOS::opensuse, "opensuse"}, {ServerOS::alpine, "alpine"},
      {ServerOS::arch, "arch"},     {ServerOS::manjaro, "manjaro"},   {ServerOS::gentoo, "gentoo"},
      {ServerOS::nixos, "nixos"},   {ServerOS::freebsd, "freebsd"},   {ServerOS::openbsd, "openbsd"},
      {ServerOS::netbsd, "netbsd"}, {ServerOS::macos, "macos"},       {ServerOS::windows, "windows"},
      {ServerOS::linux, "linux"},   {ServerOS::unknown, "unknown"},
  }};
};

// The fixed name shown for a system ("Raspberry Pi OS", "?" for unknown).
std::string_view displayName(ServerOS os);

// Run once on a connected host; prints os-release, a "--- uname" line and the kernel name.
inline constexpr std::string_view serverOSProbeCommand =
    "cat /etc/os-release 2>/dev/null; echo '--- uname'; uname -s 2>/dev/null";

// The system the probe's output names, or none when it says nothing usable.
std::optional<ServerOS> detectServerOS(std::string_view probeOutput);
// A stored hint: none or empty is unknown, a raw value its case, any other text linux.
ServerOS serverOSFromHint(const std::optional<std::string>& hint);
// KEY=VALUE lines of an os-release file; one pair of enclosing quotes is removed.
std::map<std::string, std::string> parseOSRelease(std::string_view text);
// An os-release ID word (any letter case) as a system.
std::optional<ServerOS> serverOSFromOSReleaseID(std::string_view word);

}  // namespace cvl
