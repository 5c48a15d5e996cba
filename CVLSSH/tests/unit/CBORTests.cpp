/*
 * Exercises the CBOR encoder and decoder against fixed byte strings written in hex. Tables pair
 * encodings with values or with the expected error, and the tests walk them with the encoding as
 * the trace, so a failure names its case. Encoding is strict, with shortest heads and sorted map
 * keys, while decoding also accepts longer heads and repeated keys. Further tests cover integer
 * limits, map equality and hashing, prefix decoding and the nesting limit.
 */
#include <gtest/gtest.h>

#include <limits>

#include "CVLCrypto/tests/unit/TestHex.h"
#include "CVLSSH/SecurityKey/CBOR.h"

namespace cvl {
namespace {

using DecodeError = CBOR::DecodeError;

// Returns the error that decoding raises so that tables can compare it. If the input decodes after
// all, the test is marked as failed here and the returned value only lets the caller go on.
DecodeError decodeError(const Bytes& input) {
  try {
    CBOR::decode(input);
  } catch (const DecodeError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded " << hexEncode(input);
  return DecodeError::trailingBytes();
}

CBOR text(const char* value) { return CBOR::makeText(value); }

CBOR array(std::initializer_list<CBOR> elements) { return CBOR::makeArray(elements); }

struct Example {
  const char* encoding;
  CBOR value;
};

// RFC 8949 Appendix A, the examples inside the subset; each decodes to the value and the
// value encodes back to the same bytes.
TEST(CBOR, RFC8949ExamplesRoundTrip) {
  CBOR::Array twentyFive;
  // An array head holds counts up to 23 in its first byte, so 25 elements need the extra length
  // byte in 98 19.
  for (int i = 1; i <= 25; ++i) twentyFive.push_back(CBOR::integer(i));
  const std::vector<Example> examples = {
      {"00", CBOR::integer(0)},
      {"01", CBOR::integer(1)},
      {"0a", CBOR::integer(10)},
      {"17", CBOR::integer(23)},
      {"1818", CBOR::integer(24)},
      {"1819", CBOR::integer(25)},
      {"1864", CBOR::integer(100)},
      {"1903e8", CBOR::integer(1000)},
      {"1a000f4240", CBOR::integer(1000000)},
      {"1b000000e8d4a51000", CBOR::integer(1000000000000)},
      {"1bffffffffffffffff", CBOR::makeUnsigned(std::numeric_limits<std::uint64_t>::max())},
      {"3bffffffffffffffff", CBOR::makeNegative(std::numeric_limits<std::uint64_t>::max())},
      {"20", CBOR::integer(-1)},
      {"29", CBOR::integer(-10)},
      {"3863", CBOR::integer(-100)},
      {"3903e7", CBOR::integer(-1000)},
      {"f4", CBOR::makeBool(false)},
      {"f5", CBOR::makeBool(true)},
      {"f6", CBOR::null()},
      {"40", CBOR::makeBytes({})},
      {"4401020304", CBOR::makeBytes({1, 2, 3, 4})},
      {"60", text("")},
      {"6161", text("a")},
      {"6449455446", text("IETF")},
      {"62225c", text("\"\\")},
      {"62c3bc", text("\u00fc")},
      {"63e6b0b4", text("\u6c34")},
      {"64f0908591", text("\U00010151")},
      {"80", array({})},
      {"83010203", array({CBOR::integer(1), CBOR::integer(2), CBOR::integer(3)})},
      {"8301820203820405", array({CBOR::integer(1), array({CBOR::integer(2), CBOR::integer(3)}),
                                  array({CBOR::integer(4), CBOR::integer(5)})})},
      {"98190102030405060708090a0b0c0d0e0f101112131415161718181819", CBOR::makeArray(twentyFive)},
      {"a0", CBOR::makeMap({})},
      {"a201020304",
       CBOR::makeMap({{CBOR::integer(1), CBOR::integer(2)}, {CBOR::integer(3), CBOR::integer(4)}})},
      {"a26161016162820203", CBOR::makeMap({{text("a"), CBOR::integer(1)},
                                            {text("b"), array({CBOR::integer(2), CBOR::integer(3)})}})},
      {"826161a161626163", array({text("a"), CBOR::makeMap({{text("b"), text("c")}})})},
      {"a56161614161626142616361436164614461656145", CBOR::makeMap({{text("a"), text("A")},
                                                                    {text("b"), text("B")},
                                                                    {text("c"), text("C")},
                                                                    {text("d"), text("D")},
                                                                    {text("e"), text("E")}})},
  };
  for (const auto& example : examples) {
    SCOPED_TRACE(example.encoding);
    EXPECT_EQ(CBOR::decode(hex(example.encoding)), example.value);
    // Checking the other direction as well catches an encoder and a decoder that disagree on the
    // same value.
    EXPECT_EQ(hexEncode(example.value.encoded()), example.encoding);
  }
  // Kept out of the table because it does not round-trip: f7 decodes to null, but null is written
  // as f6.
  EXPECT_EQ(CBOR::decode(hex("f7")), CBOR::null());
}

// Appendix A's floats, tags, other simple values and indefinite lengths are outside the subset.
TEST(CBOR, RFC8949ExamplesOutsideTheSubsetAreRefused) {
  // The second column is the number the error carries. For floats, tags and simple values it is
  // the whole first byte. For indefinite lengths it is only the low five bits, so 5f, 7f, 9f and
  // bf all give 31.
  const std::vector<std::pair<const char*, std::uint8_t>> refused = {
      {"f90000", 0xf9},
      {"f98000", 0xf9},
      {"f93c00", 0xf9},
      {"fb3ff199999999999a", 0xfb},
      {"f93e00", 0xf9},
      {"f97bff", 0xf9},
      {"fa47c35000", 0xfa},
      {"fa7f7fffff", 0xfa},
      {"fb7e37e43c8800759c", 0xfb},
      {"f90001", 0xf9},
      {"f90400", 0xf9},
      {"f9c400", 0xf9},
      {"fbc010666666666666", 0xfb},
      {"f97c00", 0xf9},
      {"f97e00", 0xf9},
      {"f9fc00", 0xf9},
      {"fa7f800000", 0xfa},
      {"fa7fc00000", 0xfa},
      {"faff800000", 0xfa},
      {"fb7ff0000000000000", 0xfb},
      {"fb7ff8000000000000", 0xfb},
      {"fbfff0000000000000", 0xfb},
      {"f0", 0xf0},
      {"f818", 0xf8},
      {"f8ff", 0xf8},
      {"c074323031332d30332d32315432303a30343a30305a", 0xc0},
      {"c11a514b67b0", 0xc1},
      {"c1fb41d452d9ec200000", 0xc1},
      {"d74401020304", 0xd7},
      {"d818456449455446", 0xd8},
      {"d82076687474703a2f2f7777772e6578616d706c652e636f6d", 0xd8},
      {"c249010000000000000000", 0xc2},
      {"c349010000000000000000", 0xc3},
      {"5f42010243030405ff", 31},
      {"7f657374726561646d696e67ff", 31},
      {"9fff", 31},
      {"9f018202039f0405ffff", 31},
      {"bf61610161629f0203ffff", 31},
      {"bf6346756ef563416d7421ff", 31},
  };
  for (const auto& [encoding, byte] : refused) {
    SCOPED_TRACE(encoding);
    EXPECT_EQ(decodeError(hex(encoding)), DecodeError::unsupported(byte));
  }
}

TEST(CBOR, IntegersTakeTheShortestHead) {
  // The cases sit on the edges where the head grows: 23 fits in the first byte, 24 needs one more,
  // 256 two, 65536 four and 4294967296 eight. A negative n is stored as -1 - n, so -7 is stored as
  // 6 and written as 20 + 6 = 26 in hex.
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {0, "00"},
      {-1, "20"},
      {-7, "26"},
      {-8, "27"},
      {23, "17"},
      {24, "1818"},
      {255, "18ff"},
      {256, "190100"},
      {65536, "1a00010000"},
      {4294967296, "1b0000000100000000"},
  };
  for (const auto& [value, encoding] : cases) {
    EXPECT_EQ(hexEncode(CBOR::integer(value).encoded()), encoding) << value;
  }
  EXPECT_EQ(CBOR::integer(-1), CBOR::makeNegative(0));
  // The decoder accepts a head longer than needed; 5 would be written as 05.
  EXPECT_EQ(CBOR::decode(hex("1805")), CBOR::integer(5));
}

TEST(CBOR, IntValueCoversTheSignedRange) {
  // 2^63 - 1. As makeNegative(n) stands for -1 - n, makeNegative(largest - 1) is -(2^63 - 1), the
  // lowest number intValue returns. One step further on either side gives no value, so the
  // accepted range is symmetric around zero.
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(CBOR::makeNegative(largest).intValue(), std::nullopt);
  EXPECT_EQ(CBOR::makeNegative(largest - 1).intValue(), -std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(CBOR::makeUnsigned(largest + 1).intValue(), std::nullopt);
  EXPECT_EQ(CBOR::makeUnsigned(largest).intValue(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(CBOR::makeText("1").intValue(), std::nullopt);
}

TEST(CBOR, MapKeysAreWrittenInCanonicalOrder) {
  const auto numbers = CBOR::makeMap({{CBOR::integer(3), CBOR::null()},
                                      {CBOR::integer(-1), CBOR::null()},
                                      {CBOR::integer(1), CBOR::null()},
                                      {CBOR::integer(-2), CBOR::null()}});
  // Keys follow the order of their encoded bytes, here 01, 03, 20 and 21, whatever order they were
  // given in. The negative keys -1 and -2 therefore come after the positive ones.
  EXPECT_EQ(hexEncode(numbers.encoded()), "a401f603f620f621f6");
  EXPECT_EQ(
      hexEncode(CBOR::makeMap({{text("type"), CBOR::integer(0)}, {text("id"), CBOR::integer(0)}}).encoded()),
      "a262696400647479706500");
  // An integer key and a text key can share a map; 01 sorts before 62, the first byte of the text.
  EXPECT_EQ(
      hexEncode(
          CBOR::makeMap({{text("id"), CBOR::integer(0)}, {CBOR::integer(1), CBOR::integer(0)}}).encoded()),
      "a2010062696400");
}

TEST(CBOR, EqualityAndHashingIgnoreMapOrder) {
  CBOR::Map first, second;
  // Both maps get the same 20 entries in opposite order. Equal values must also hash alike, or a
  // map that uses another map as its key could miss it.
  for (int i = 0; i < 20; ++i) first.insert_or_assign(CBOR::integer(i), CBOR::integer(-i));
  for (int i = 19; i >= 0; --i) second.insert_or_assign(CBOR::integer(i), CBOR::integer(-i));
  EXPECT_EQ(CBOR::makeMap(first), CBOR::makeMap(second));
  EXPECT_EQ(CBOR::Hash{}(CBOR::makeMap(first)), CBOR::Hash{}(CBOR::makeMap(second)));
  // Both hold the raw number 1, but the second stands for -2. They must stay separate keys, and
  // member(-2) has to find the negative one.
  EXPECT_NE(CBOR::makeUnsigned(1), CBOR::makeNegative(1));
  const auto both = CBOR::makeMap({{CBOR::makeUnsigned(1), text("u")}, {CBOR::makeNegative(1), text("n")}});
  EXPECT_EQ(both.mapValue()->size(), 2u);
  EXPECT_EQ(*both.member(1)->textValue(), "u");
  EXPECT_EQ(*both.member(-2)->textValue(), "n");
  // A missing key gives a null pointer, and so does asking a value that is not a map. Here "u" is
  // a value in the map and not a key.
  EXPECT_EQ(both.member("u"), nullptr);
  EXPECT_EQ(CBOR::integer(1).member(1), nullptr);
}

TEST(CBOR, MalformedInputFailsWithItsCase) {
  // Huge declared lengths, as in 5b and 9b followed by ff bytes, must end as truncated input. a3
  // promises three pairs and supplies two. A lone c0 is refused for its first byte before its
  // missing content matters. In 62c328 the byte c3 needs a continuation byte, which 28 is not.
  const std::vector<std::pair<const char*, DecodeError>> cases = {
      {"", DecodeError::truncated()},
      {"18", DecodeError::truncated()},
      {"1c", DecodeError::unsupported(28)},
      {"5f", DecodeError::unsupported(31)},
      {"c0", DecodeError::unsupported(0xc0)},
      {"f90000", DecodeError::unsupported(0xf9)},
      {"f820", DecodeError::unsupported(0xf8)},
      {"8201", DecodeError::truncated()},
      {"430102", DecodeError::truncated()},
      {"5bffffffffffffffff", DecodeError::truncated()},
      {"9bffffffffffffffff00", DecodeError::truncated()},
      {"a301020304", DecodeError::truncated()},
      {"0102", DecodeError::trailingBytes()},
      {"62c328", DecodeError::invalidText()},
  };
  for (const auto& [encoding, error] : cases) {
    SCOPED_TRACE(encoding);
    EXPECT_EQ(decodeError(hex(encoding)), error);
  }
  EXPECT_EQ(CBOR::decode(hex("f7")), CBOR::null());
  EXPECT_EQ(CBOR::decode(hex("40")), CBOR::makeBytes({}));
}

TEST(CBOR, DecodePrefixStopsAfterTheFirstItem) {
  const auto [value, taken] = CBOR::decodePrefix(hex("0102"));
  EXPECT_EQ(value, CBOR::integer(1));
  EXPECT_EQ(taken, 1u);
  // The bytes after the first item are not looked at, so even ff, which could not start an item,
  // does no harm.
  const auto [item, length] = CBOR::decodePrefix(hex("a0 ff ff"));
  EXPECT_EQ(item, CBOR::makeMap({}));
  EXPECT_EQ(length, 1u);
}

TEST(CBOR, NestingIsLimitedToSixteenLevels) {
  // Each 81 opens an array of one element. Fifteen arrays and the integer inside make sixteen
  // levels, which pass; one more array goes over the limit.
  Bytes fifteen(15, 0x81);
  fifteen.push_back(0x00);
  EXPECT_NO_THROW(CBOR::decode(fifteen));
  Bytes sixteen(16, 0x81);
  sixteen.push_back(0x00);
  EXPECT_EQ(decodeError(sixteen), DecodeError::tooDeep());
}

TEST(CBOR, LaterDuplicateMapKeyWins) {
  // a2 announces two pairs, both with key 1. The second value replaces the first, leaving a single
  // entry.
  EXPECT_EQ(CBOR::decode(hex("a2 01 01 01 02")), CBOR::makeMap({{CBOR::integer(1), CBOR::integer(2)}}));
}

TEST(CBOR, EmptyContainersAndSimpleValuesEncodeAsOneByte) {
  EXPECT_EQ(hexEncode(CBOR::makeBool(true).encoded()), "f5");
  EXPECT_EQ(hexEncode(CBOR::makeBool(false).encoded()), "f4");
  EXPECT_EQ(hexEncode(CBOR::null().encoded()), "f6");
  EXPECT_EQ(hexEncode(CBOR::makeBytes({}).encoded()), "40");
  EXPECT_EQ(hexEncode(CBOR::makeText("").encoded()), "60");
  EXPECT_EQ(hexEncode(CBOR::makeArray({}).encoded()), "80");
  EXPECT_EQ(hexEncode(CBOR::makeMap({}).encoded()), "a0");
}

}  // namespace
}  // namespace cvl
