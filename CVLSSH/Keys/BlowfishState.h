#pragma once

#include <array>
#include <cstdint>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The Blowfish state of eksblowfish as bcrypt-pbkdf uses it: four S-boxes and the P-array,
// one per derivation, reset between hashes and zeroed when released.
class BlowfishState {
 public:
  BlowfishState() { reset(); }
  ~BlowfishState();
  BlowfishState(const BlowfishState&) = delete;
  BlowfishState& operator=(const BlowfishState&) = delete;

  // Back to the published initial values (the hexadecimal digits of pi).
  void reset();
  // The salted key schedule: key words into the P-array, then P and S re-encrypted with
  // data words mixed in. `key` and `data` must not be empty.
  void expand(ByteView data, ByteView key);
  // The unsalted key schedule.
  void expand0(ByteView key);
  // Encrypts the words in place as 64-bit blocks (pairs of words).
  void encryptBlocks(std::uint32_t* words, std::size_t blockCount) const;

  // Big-endian word from `data`, cycling over its bytes, advancing `position`.
  static std::uint32_t streamToWord(ByteView data, std::size_t& position);

 private:
  void encipher(std::uint32_t& left, std::uint32_t& right) const;
  // Without data this is the unsalted schedule.
  void schedule(ByteView key, ByteView data);

  struct Storage {
    std::array<std::uint32_t, 1024> s;
    std::array<std::uint32_t, 18> p;
  };
  Storage storage_;
};

}  // namespace cvl
