/*
 * Holds the Mosh message encoders and decoders to hand-written protobuf bytes. Transport
 * instructions, user messages and host messages share one tag, length and value scheme, so broken
 * tags, lengths and varints have to end in a MoshError that names the bad part. Round trips show
 * that encode and decode agree with each other, and the run through protoc shows that an
 * independent reader agrees with them too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CVLSSH/Mosh/MoshMessages.h"
#include "CVLSSH/tests/MoshTestSupport.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using Keystroke = MoshUserInstruction::Keystroke;
using Resize = MoshUserInstruction::Resize;

TEST(MoshTransportInstructionTest, AllFieldsAlwaysWritten) {
  MoshTransportInstruction instruction;
  instruction.newNum = 1;
  // A tag is the field number times 8 plus the wire type, so 32 is field 6 holding bytes and 32 00
  // is that field empty. Zero and empty fields are written out, though protobuf would let them be
  // left out.
  EXPECT_EQ(instruction.encode(), hex("08 02 10 00 18 01 20 00 28 00 32 00 3A 00"));
  EXPECT_EQ(MoshTransportInstruction::decode(instruction.encode()), instruction);
  EXPECT_EQ(MoshTransportInstruction::decode({}), MoshTransportInstruction());
  // When a field repeats, the last value wins.
  EXPECT_EQ(MoshTransportInstruction::decode(hex("08 03 08 02")).protocolVersion, 2u);
}

TEST(MoshUserMessageTest, KnownEncodings) {
  EXPECT_EQ(MoshUserMessage::encode({{Keystroke{bytesFromString("a")}}}), hex("0A 05 12 03 22 01 61"));
  EXPECT_EQ(MoshUserMessage::encode({{Resize{80, 24}}}), hex("0A 06 1A 04 28 50 30 18"));
  EXPECT_EQ(MoshUserMessage::encode({}), Bytes());
  // -1 is sent as a 64-bit two's complement value, which takes a ten-byte varint. Offset 5 skips
  // two tag and length pairs and the tag 28.
  const Bytes negative = MoshUserMessage::encode({{Resize{-1, 1}}});
  EXPECT_EQ(Bytes(negative.begin() + 5, negative.begin() + 15), hex("FF FF FF FF FF FF FF FF FF 01"));
  const std::vector<MoshUserInstruction> mixed{{Keystroke{bytesFromString("xyz")}}, {Resize{-1, 7}}};
  EXPECT_EQ(MoshUserMessage::decode(MoshUserMessage::encode(mixed)), mixed);
}

TEST(ProtoReaderTest, Failures) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // In the first case the tenth varint byte still has its continuation bit set. 0B is field 1 with
  // wire type 3, 0A 05 promises five bytes where four follow, 09 needs eight bytes and 0D needs
  // four.
  const Case cases[] = {
      {"08 FF FF FF FF FF FF FF FF FF 81", "protobuf varint"},
      {"08 FF", "protobuf varint"},
      {"00", "protobuf field 0"},
      {"0B", "protobuf wire type"},
      {"0A 05 01 02 03 04", "protobuf length"},
      {"09 01 02 03 04 05 06 07", "protobuf fixed"},
      {"0D 01 02 03", "protobuf fixed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moshErrorOf([&] { MoshTransportInstruction::decode(hex(c.bytes)); }),
              MoshError::malformed(c.error))
        << c.bytes;
  }
  const Bytes ten = hex("FF FF FF FF FF FF FF FF FF 01");
  ProtoReader tenBytes(ten);
  EXPECT_EQ(tenBytes.readVarint(), 0xFFFFFFFFFFFFFFFFULL);
}

TEST(MoshHostMessageTest, InstructionKinds) {
  // host bytes "ab", resize 80x24, an empty echo acknowledgement, an unknown field 9.
  const Bytes message = hex("0A 06 12 04 22 02 61 62  0A 06 1A 04 28 50 30 18  0A 02 3A 00  0A 02 4A 00");
  // The instruction with field 9 leaves no entry and raises no error; an echo acknowledgement
  // without a number counts as 0.
  const std::vector<MoshHostInstruction> expected{{MoshHostInstruction::HostBytes{bytesFromString("ab")}},
                                                  {MoshHostInstruction::Resize{80, 24}},
                                                  {MoshHostInstruction::EchoAck{0}}};
  EXPECT_EQ(MoshHostMessage::decode(message), expected);
  EXPECT_EQ(MoshHostMessage::decode(hex("0A 04 3A 02 40 05")),
            (std::vector<MoshHostInstruction>{{MoshHostInstruction::EchoAck{5}}}));
}

// protoc's schema-less decoder reads our bytes the same way.
TEST(MoshMessagesOracleTest, ProtocDecodesTheEncodings) {
  if (runCommand({"sh", "-c", "command -v protoc"}).exitCode != 0)
    GTEST_SKIP() << missingPackage("protobuf-compiler", "protoc is not installed");
  TemporaryDirectory directory;
  auto decode = [&](const Bytes& bytes) {
    const auto path = directory / "message.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // protoc opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return runCommand({"sh", "-c", "protoc --decode_raw < " + path.string()}).standardOutput;
  };
  MoshTransportInstruction instruction;
  instruction.oldNum = 3;
  instruction.newNum = 0xFFFFFFFFFFFFFFFFULL;
  instruction.ackNum = 300;
  instruction.throwawayNum = 2;
  instruction.diff = bytesFromString("d");
  instruction.chaff = bytesFromString("c");
  EXPECT_EQ(decode(instruction.encode()),
            "1: 2\n2: 3\n3: 18446744073709551615\n4: 300\n5: 2\n6: \"d\"\n7: \"c\"\n");
  // Without a schema protoc prints varints as unsigned, so the height -1 comes back as
  // 18446744073709551615.
  const Bytes user = MoshUserMessage::encode({{Keystroke{bytesFromString("ls")}}, {Resize{132, -1}}});
  EXPECT_EQ(
      decode(user),
      "1 {\n  2 {\n    4: \"ls\"\n  }\n}\n1 {\n  3 {\n    5: 132\n    6: 18446744073709551615\n  }\n}\n");
}

}  // namespace
}  // namespace cvl
