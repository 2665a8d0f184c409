//===- BytecodeEncodingTest.cpp - Varints and the bounds-checked cursor ---===//

#include "pelmo/Bytecode/Encoding.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::bytecode;

namespace {

// Checks the lowest layer of the bytecode format: varints, zigzag numbers and the bounds checks of
// the reading cursor. Good values are written, compared with fixed bytes and read back, so writer
// and reader are held to the same encoding. Malformed bytes go through small read functions, one
// for each kind of read, and the diagnostic they cause is caught by a handler on the context and
// searched for an expected fragment.
struct VarIntCase {
  uint64_t value;
  std::string bytes;
};

// Seven bits go into a byte, lowest group first, and the top bit says that another byte follows.
// 300 is 2 * 128 + 44, so it becomes 44 with the top bit set, 0xac, and then 0x02. Zero needs the
// explicit length, since a plain literal would end at the null and give an empty string.
const VarIntCase kVarIntCases[] = {
    {0, std::string(1, '\0')},
    {1, "\x01"},
    {127, "\x7f"},
    {128, "\x80\x01"},
    {300, "\xac\x02"},
    {uint64_t(1) << 35, "\x80\x80\x80\x80\x80\x01"},
    {UINT64_MAX, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
};

TEST(BytecodeEncodingTest, VarIntBytesAndRoundTrip) {
  PelmoContext ctx;
  for (const VarIntCase &c : kVarIntCases) {
    EncodingWriter writer;
    writer.writeVarInt(c.value);
    EXPECT_EQ(writer.getBytes().str(), c.bytes) << c.value;
    EXPECT_EQ(getVarIntSize(c.value), c.bytes.size()) << c.value;

    EncodingReader reader(writer.getBytes(), UnknownLoc::get(&ctx));
    uint64_t read = 0;
    ASSERT_TRUE(succeeded(reader.readVarInt(read, "value"))) << c.value;
    EXPECT_EQ(read, c.value);
    EXPECT_TRUE(reader.empty());
  }
}

TEST(BytecodeEncodingTest, ZigZagKeepsSmallMagnitudesSmall) {
  // The sign moves to the lowest bit: n from 0 up becomes 2n, a negative n becomes -2n - 1. So -2
  // gives 3, and INT64_MIN gives UINT64_MAX without overflowing.
  const std::pair<int64_t, uint64_t> cases[] = {{0, 0},
                                                {-1, 1},
                                                {1, 2},
                                                {-2, 3},
                                                {INT64_MAX, UINT64_MAX - 1},
                                                {INT64_MIN, UINT64_MAX}};
  for (auto [value, encoded] : cases) {
    EXPECT_EQ(encodeZigZag(value), encoded) << value;
    EXPECT_EQ(decodeZigZag(encoded), value) << value;
  }
}

/// One malformed read: the operation runs over `bytes` and must fail with a
/// message containing `message`.
struct ReaderErrorCase {
  const char *name;
  std::string bytes;
  LogicalResult (*read)(EncodingReader &);
  const char *message;
};

LogicalResult readOneVarInt(EncodingReader &reader) {
  uint64_t value;
  return reader.readVarInt(value, "op count");
}
LogicalResult readCountOfPairs(EncodingReader &reader) {
  uint64_t count;
  // Two is the least number of bytes an entry takes. A count of 3 needs 6 bytes, so it is refused
  // when 4 remain, before storage is sized from it.
  return reader.readCount(count, 2, "entry count");
}
LogicalResult readIndexBelowThree(EncodingReader &reader) {
  uint64_t index;
  return reader.readIndex(index, 3, "string index");
}
LogicalResult readSized(EncodingReader &reader) {
  StringRef bytes;
  return reader.readSizedBytes(bytes, "string");
}
LogicalResult readTwoBytesThenEnd(EncodingReader &reader) {
  StringRef bytes;
  if (failed(reader.readBytes(2, bytes, "header")))
    return failure();
  return reader.checkAtEnd("section");
}

// Nine bytes carry 63 bits, so a tenth may add just one: 0x01 fits there and 0x02 does not. A
// broken varint is reported at its first byte, offset 0, while a count that reads well but is too
// large is reported behind it, at offset 1. The literal for the sized string is split because the
// hex escape would otherwise swallow the letters abc as further digits.
const ReaderErrorCase kReaderErrorCases[] = {
    {"empty", "", readOneVarInt,
     "offset 0: unexpected end of data while reading op count"},
    {"unterminated", "\x80\x80", readOneVarInt,
     "offset 0: unexpected end of data while reading op count"},
    {"eleven_bytes", std::string(10, '\xff') + "\x01", readOneVarInt,
     "offset 0: op count does not fit in 64 bits"},
    {"tenth_byte_too_big", std::string(9, '\xff') + "\x02", readOneVarInt,
     "op count does not fit in 64 bits"},
    {"count_beyond_data", std::string("\x03\0\0\0\0", 5), readCountOfPairs,
     "offset 1: entry count 3 exceeds what the 4 remaining bytes can hold"},
    {"huge_count", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", readCountOfPairs,
     "entry count 18446744073709551615 exceeds"},
    {"index_out_of_range", "\x03", readIndexBelowThree,
     "string index 3 is out of range (3 entries)"},
    {"sized_past_end",
     "\x05"
     "abc",
     readSized,
     "string of 5 bytes runs past the end of the data (3 bytes left)"},
    {"trailing_bytes", "abcd", readTwoBytesThenEnd,
     "offset 2: 2 unexpected bytes at the end of section"},
};

class EncodingReaderErrorTest
    : public ::testing::TestWithParam<ReaderErrorCase> {};

TEST_P(EncodingReaderErrorTest, FailsWithMessage) {
  PelmoContext ctx;
  std::vector<std::string> messages;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
    messages.push_back(diag.str());
    return success();
  });
  const ReaderErrorCase &c = GetParam();
  EncodingReader reader(c.bytes, UnknownLoc::get(&ctx));
  EXPECT_TRUE(failed(c.read(reader)));
  // Stops the test here on a mismatch, since the checks below index the first message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("malformed bytecode at "), std::string::npos)
      << messages[0];
  EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodingReaderErrorTest, ::testing::ValuesIn(kReaderErrorCases),
    [](const ::testing::TestParamInfo<ReaderErrorCase> &info) {
      return std::string(info.param.name);
    });

TEST(BytecodeEncodingTest, OffsetsCountFromTheWholeFile) {
  // A section reader starts at its section's file offset, so its messages
  // point into the file rather than into the section.
  PelmoContext ctx;
  std::string message;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
    message = diag.str();
    return success();
  });
  // The single byte lies at file offset 40, so after one good read the cursor is at 41 and the
  // second read fails there.
  EncodingReader reader("\x01", UnknownLoc::get(&ctx), /*baseOffset=*/40);
  uint64_t value;
  ASSERT_TRUE(succeeded(reader.readVarInt(value, "a")));
  EXPECT_EQ(reader.getOffset(), 41u);
  EXPECT_TRUE(failed(reader.readVarInt(value, "b")));
  EXPECT_NE(message.find("offset 41:"), std::string::npos) << message;
}

} // namespace
