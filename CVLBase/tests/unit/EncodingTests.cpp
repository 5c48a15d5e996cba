/*
 * Checks base64 and hex in both directions with known pairs, round trips and texts that the
 * decoders must refuse. Base64 decoding accepts only the canonical spelling of a value, while hex
 * takes either letter case. A refused text gives an empty optional, which differs from the empty
 * bytes that an empty text decodes to.
 */
#include <gtest/gtest.h>

#include "CVLBase/Core/Encoding.h"

namespace cvl {
namespace {

struct Base64Case {
  std::string plain;
  std::string encoded;
};

// RFC 4648 section 10.
const Base64Case kBase64Vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesPublishedVectors) {
  for (const auto& vector : kBase64Vectors) {
    EXPECT_EQ(base64Encode(bytesFromString(vector.plain)), vector.encoded);
    EXPECT_EQ(base64Decode(vector.encoded), bytesFromString(vector.plain)) << vector.encoded;
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // Steps of 37 give lengths 0, 37, 74 and so on, which leave remainders 0, 1 and 2 modulo 3 and
  // so meet each form of padding.
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(base64Decode(base64Encode(part)), part);
  }
  // The bits split into 62, 63 and 60, so both symbols that the URL-safe alphabet replaces appear.
  EXPECT_EQ(base64Encode(Bytes{0xfb, 0xff}), "+/8=");
}

TEST(Base64, RejectsNonCanonicalInput) {
  // Lenient decoding would give one value several spellings: Zh== differs from Zg== only in bits
  // that carry no data.
  const char* rejected[] = {
      "Zg",            // missing padding
      "Zg=",           // short padding
      "Zg===",         // too much padding
      "Zh==",          // unused bits set
      "Zm9=",          // unused bits set with one pad
      "Zm9v\n",        // trailing newline
      " Zm9v",         // leading space
      "Zm 9v",         // inner space
      "Zm9vYg==Zg==",  // padding in the middle
      "Zm=v",          // padding before data
      "====",          // padding only
      "Zm9-",          // URL-safe alphabet
      "Zm9_",
  };
  for (const char* text : rejected) EXPECT_FALSE(base64Decode(text).has_value()) << text;
  // The explicit length keeps the NULs in the view; without it the text would end after Zm9v and
  // decode.
  EXPECT_FALSE(base64Decode(std::string_view("Zm9v\0\0\0\0", 8)).has_value());
}

TEST(Hex, EncodesInEitherCase) {
  Bytes bytes{0x00, 0x7f, 0xab, 0xff};
  EXPECT_EQ(hexEncode(bytes), "007fabff");
  EXPECT_EQ(hexEncode(bytes, true), "007FABFF");
  EXPECT_EQ(hexEncode(Bytes{}), "");
}

TEST(Hex, DecodesEitherCaseAndRejectsTheRest) {
  EXPECT_EQ(hexDecode("007fAbFF"), (Bytes{0x00, 0x7f, 0xab, 0xff}));
  EXPECT_EQ(hexDecode(""), Bytes{});
  // A leading space, a 0x prefix and a sign are accepted by number parsers such as strtol, but are
  // no hex digits here.
  for (const char* text : {"0", "abc", "0g", "zz", " 00", "00 ", "0x00", "-1"}) {
    EXPECT_FALSE(hexDecode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace cvl
