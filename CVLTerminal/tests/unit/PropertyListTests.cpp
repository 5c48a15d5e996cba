#include <gtest/gtest.h>

#include <string>

#include "CVLTerminal/Themes/KeyedArchive.h"
#include "CVLTerminal/Themes/PropertyList.h"
#include "CVLTerminal/tests/unit/ThemeFixtures.h"

namespace cvl {
namespace {

using test::python;

const char* kSample = R"PY(
sample = {'text': 'caf\u00e9 \U0001F600', 'int': -42, 'big': 2**40, 'real': 0.25, 'yes': True, 'no': False,
          'data': bytes(range(40)), 'list': [1, 'two', [3.5]], 'nested': {'a': {'b': 'c'}}, 'empty': {},
          'date': __import__('datetime').datetime(2001, 1, 2, 0, 0, 1)}
)PY";

void expectSample(const PropertyListValue& value) {
  const auto* dict = value.dictionary();
  ASSERT_TRUE(dict);
  EXPECT_EQ(*dict->at("text").string(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(*dict->at("int").integer(), -42);
  EXPECT_EQ(*dict->at("big").integer(), std::int64_t{1} << 40);
  EXPECT_EQ(dict->at("real").number(), 0.25);
  EXPECT_EQ(dict->at("yes"), PropertyListValue{true});
  EXPECT_EQ(dict->at("no"), PropertyListValue{false});
  Bytes expected;
  for (int i = 0; i < 40; ++i) expected.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(*dict->at("data").data(), expected);
  const auto& list = *dict->at("list").array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(*list[1].string(), "two");
  EXPECT_EQ(list[2].array()->at(0).number(), 3.5);
  EXPECT_EQ(*dict->at("nested").dictionary()->at("a").dictionary()->at("b").string(), "c");
  EXPECT_TRUE(dict->at("empty").dictionary()->empty());
  EXPECT_EQ(dict->at("date"), PropertyListValue{PropertyListValue::Date{86401}});
}

TEST(PropertyList, ReadsXML) {
  const auto data = python(std::string(kSample) + "out(plistlib.dumps(sample, fmt=plistlib.FMT_XML))");
  const auto value = PropertyList::read(data);
  ASSERT_TRUE(value);
  expectSample(*value);
}

TEST(PropertyList, ReadsBinary) {
  const auto data = python(std::string(kSample) + "out(plistlib.dumps(sample, fmt=plistlib.FMT_BINARY))");
  const auto value = PropertyList::read(data);
  ASSERT_TRUE(value);
  expectSample(*value);
}

TEST(PropertyList, ReadsUIDsOfKeyedArchives) {
  const auto data = python("out(rgb(0.5, 0.25, 1.0))");
  const auto value = PropertyList::read(data);
  ASSERT_TRUE(value);
  const auto& top = *value->dictionary()->at("$top").dictionary();
  EXPECT_EQ(top.at("root"), PropertyListValue{PropertyListValue::UID{1}});
  const auto archive = KeyedArchive::open(data);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->root());
  EXPECT_EQ(archive->className(*archive->root()), "NSColor");
  EXPECT_EQ(archive->integer(*archive->root(), "NSColorSpace"), 1);
}

TEST(PropertyList, ReadsBareXMLValuesAndEscapes) {
  const struct {
    std::string xml;
    PropertyListValue value;
  } cases[] = {
      {"<string>a &amp; &lt;b&gt; &#233;</string>", {std::string("a & <b> \xC3\xA9")}},
      {"<plist version=\"1.0\"><integer> 0x1F </integer></plist>", {std::int64_t{31}}},
      {"<?xml version=\"1.0\"?><plist><real>-infinity</real></plist>",
       {-std::numeric_limits<double>::infinity()}},
      {"<plist><array><true/><string/></array></plist>", {PropertyListValue::Array{{true}, {std::string()}}}},
      {"<dict><key>k</key><data>\n  AAEC\n  Aw==\n</data></dict>",
       {PropertyListValue::Dictionary{{"k", {Bytes{0, 1, 2, 3}}}}}},
  };
  for (const auto& c : cases) {
    const auto value = PropertyList::read(bytesFromString(c.xml));
    ASSERT_TRUE(value) << c.xml;
    EXPECT_EQ(*value, c.value) << c.xml;
  }
}

TEST(PropertyList, RefusesMalformedXML) {
  std::string nested;
  for (int i = 0; i < 80; ++i) nested += "<array>";
  for (int i = 0; i < 80; ++i) nested += "</array>";
  const std::string cases[] = {
      "",
      "not xml",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>a</string></dict></plist>",
      "<plist><dict><key>a</key><key>b</key></dict></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><integer>99999999999999999999</integer></plist>",
      "<plist><real>1.5.2</real></plist>",
      "<plist><data>!!!</data></plist>",
      "<plist><date>yesterday</date></plist>",
      "<plist><true>x</true></plist>",
      "<plist><string>a</string><string>b</string></plist>",
      "<plist></plist>",
      "<plist><unknown/></plist>",
      "<plist><array>text</array></plist>",
      "<plist><string><string/></string></plist>",
      "<plist><array></plist>",
      "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">]><plist><string>&a;</string></plist>",
      "<!DOCTYPE plist SYSTEM \"file:///etc/passwd\"><plist><string>&ext;</string></plist>",
      nested,
  };
  for (const auto& xml : cases) EXPECT_FALSE(PropertyList::read(bytesFromString(xml))) << xml;
}

TEST(PropertyList, RefusesMalformedBinary) {
  const char* scripts[] = {
      // A reference past the object table.
      "d = bytearray(plistlib.dumps([1], fmt=plistlib.FMT_BINARY)); d[9] = 0x07; out(bytes(d))",
      // An array that contains itself.
      "d = bytearray(plistlib.dumps([1], fmt=plistlib.FMT_BINARY)); d[9] = 0x00; out(bytes(d))",
      // Truncated trailer.
      "out(plistlib.dumps({'a': 1}, fmt=plistlib.FMT_BINARY)[:-3])",
      // Offset table pointing past the objects.
      "d = bytearray(plistlib.dumps({'a': 1}, fmt=plistlib.FMT_BINARY)); d[-1] = 0xFF; out(bytes(d))",
      // Object count beyond the limit.
      "d = bytearray(plistlib.dumps({'a': 1}, fmt=plistlib.FMT_BINARY)); d[-20] = 0x7F; out(bytes(d))",
      // A dictionary key that is not a string.
      "d = bytearray(plistlib.dumps({'a': 'b'}, fmt=plistlib.FMT_BINARY)); i = d.index(b'\\x51a'); d[i:i+2] "
      "= "
      "b'\\x10\\x01'; out(bytes(d))",
      // Only the magic.
      "out(b'bplist00')",
  };
  for (const char* script : scripts) EXPECT_FALSE(PropertyList::read(python(script))) << script;
}

TEST(PropertyList, BoundsSharedReferenceExpansion) {
  // Each level is an array holding the level below twice: 2^40 values if expanded naively.
  const auto data = python(R"PY(
import struct
count = 41
objects = [b'\x10\x01']
for i in range(1, count):
    objects.append(bytes([0xA2, i - 1, i - 1]))
body = b'bplist00'
offsets = []
for o in objects:
    offsets.append(len(body))
    body += o
table = len(body)
body += bytes(offsets) if max(offsets) < 256 else b''.join(struct.pack('>H', x) for x in offsets)
size = 1 if max(offsets) < 256 else 2
body += b'\0' * 6 + bytes([size, 1]) + struct.pack('>QQQ', count, count - 1, table)
out(body)
)PY");
  ASSERT_GT(data.size(), 40u);
  EXPECT_FALSE(PropertyList::read(data));
}

TEST(PropertyList, BoundsSharedDataExpansion) {
  // One 100 kB data object referenced a thousand times: 100 MB once every reference is copied.
  EXPECT_FALSE(
      PropertyList::read(python("out(plistlib.dumps([b'x' * 100000] * 1000, fmt=plistlib.FMT_BINARY))")));
  const auto shared =
      PropertyList::read(python("out(plistlib.dumps(['NSColor'] * 1000, fmt=plistlib.FMT_BINARY))"));
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->array()->size(), 1000u);
}

}  // namespace
}  // namespace cvl
