//===- BytecodeSparseArrayTest.cpp - Sparse 32-bit array encoding ---------===//

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace pelmo;

namespace {

// Runs the writer alone and returns its output as plain integers, so a test can compare an
// encoding number by number without involving the reader.
std::vector<uint64_t> writeSparse(const std::vector<int32_t> &array) {
  BytecodeItemWriter writer;
  writer.writeSparseArray(array);
  return writer.getVarInts();
}

// Wraps each number as a varint item, the form the reader consumes. This lets the tables feed the
// reader hand-written input that the writer would not produce.
std::vector<BytecodeItem> toItems(const std::vector<uint64_t> &values) {
  std::vector<BytecodeItem> items;
  for (uint64_t value : values)
    items.push_back(BytecodeItem::varInt(value));
  return items;
}

/// Collects the messages of the diagnostics reported while it lives.
struct DiagnosticCollector {
  // The lambda captures `this` and appends to `messages`, so the collector has to stay where it
  // was built for as long as the handler is registered.
  explicit DiagnosticCollector(PelmoContext &ctx)
      : handler(&ctx, [this](Diagnostic &diag) {
          messages.push_back(diag.str());
          // Success marks the diagnostic as handled, so it goes no further than this collector.
          return success();
        }) {}
  // Declared before `handler` so that it is built first and destroyed last: the handler never runs
  // without a live vector to push to.
  std::vector<std::string> messages;
  ScopedDiagnosticHandler handler;
};

struct EncodeCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char *name;
  std::vector<int32_t> array;
  // The first number is a count shifted left by one, with the low bit set for the sparse form.
  // Dense lists every element: {1, 3, 1} gives 3 << 1 = 6, then 1, 3, 1. Sparse counts the
  // non-zero elements, then gives the index width, then (value << width) | index for each: {1, 1,
  // 0, 0} gives (2 << 1) | 1 = 5, width 1, then 2 and 3. With no non-zero element the header 1
  // stands alone.
  std::vector<uint64_t> varInts;
};

// The first five are the reference examples of the format.
const EncodeCase kEncodeCases[] = {
    {"one_leading", {1, 0, 0}, {3, 0, 1}},
    {"all_non_zero", {1, 3, 1}, {6, 1, 3, 1}},
    {"two_of_four", {1, 1, 0, 0}, {5, 1, 2, 3}},
    {"all_zero", {0, 0, 0}, {1}},
    {"three_of_four", {1, 1, 2, 0}, {8, 1, 1, 2, 0}},
    {"empty", {}, {1}},
    {"last_index_only", {0, 0, 0, 7}, {3, 2, (7u << 2) | 3}},
    {"negative_dense", {-1, -2}, {4, UINT64_MAX, UINT64_MAX - 1}},
    // At index 0 no bits are shifted out, so any value packs exactly.
    {"negative_at_index_zero", {-1, 0, 0}, {3, 0, 0xffffffffu}},
    {"max_at_index_zero", {INT32_MAX, 0, 0}, {3, 0, 0x7fffffffu}},
    // One index bit leaves 31 value bits: INT32_MAX still fits.
    {"max_after_one_bit", {0, INT32_MAX, 0, 0}, {3, 1, 0xffffffffu}},
    // Values that lose bits when shifted fall back to the dense form.
    {"negative_needs_dense", {0, -1, 0, 0}, {8, 0, UINT64_MAX, 0, 0}},
    {"large_needs_dense",
     {0, 0, 0x40000000, 0, 0, 0},
     {12, 0, 0, 0x40000000, 0, 0, 0}},
};

class SparseArrayEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SparseArrayEncodeTest, WritesExactVarInts) {
  EXPECT_EQ(writeSparse(GetParam().array), GetParam().varInts);
}

// Reads the expected numbers from the table rather than fresh writer output, so a mistake shared
// by writer and reader cannot cancel itself out.
TEST_P(SparseArrayEncodeTest, ReadsBackTheSameArray) {
  PelmoContext ctx;
  const EncodeCase &c = GetParam();
  BytecodeItemReader reader(&ctx, toItems(c.varInts));
  // Must start as zeros: a sparse record names only the non-zero elements, and the reader leaves
  // the others as it found them.
  std::vector<int32_t> read(c.array.size(), 0);
  ASSERT_TRUE(succeeded(reader.readSparseArray(read)));
  EXPECT_EQ(read, c.array);
  // Leftover items would mean that the reader and the header disagree on the length of the record,
  // which would misalign whatever is read next.
  EXPECT_EQ(reader.getNumRemaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SparseArrayEncodeTest,
                         ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase> &info) {
                           return std::string(info.param.name);
                         });

TEST(SparseArrayTest, IndexesNeedingNineBitsGoDense) {
  // Index 255 still packs into eight bits; index 256 would need nine, which
  // no reader accepts, so the writer keeps the whole array dense.
  for (size_t index : {size_t(255), size_t(256)}) {
    // One non-zero element among 600 favours the sparse form in both rounds, so the index width
    // alone decides the outcome.
    std::vector<int32_t> array(600, 0);
    array[index] = 7;
    std::vector<uint64_t> varInts = writeSparse(array);
    bool expectSparse = index == 255;
    EXPECT_EQ(varInts.front() & 1, expectSparse ? 1u : 0u) << index;
    if (expectSparse) {
      // One element gives header 3, then width 8, then (7 << 8) | 255 = 2047.
      EXPECT_EQ(varInts, (std::vector<uint64_t>{3, 8, (7u << 8) | 255}));
    }

    PelmoContext ctx;
    BytecodeItemReader reader(&ctx, toItems(varInts));
    std::vector<int32_t> read(array.size(), 0);
    ASSERT_TRUE(succeeded(reader.readSparseArray(read))) << index;
    EXPECT_EQ(read, array) << index;
  }
}

struct DecodeCase {
  const char *name;
  // Raw input, including records that are truncated or inconsistent. In {5, 1, 2, 5} the header
  // means two sparse elements of width 1: 2 is value 1 at index 0, and 5 is value 2 at index 1.
  std::vector<uint64_t> varInts;
  std::vector<int32_t> expected; // storage after the read, starting from 9s
  const char *message;           // null when the read succeeds
};

const DecodeCase kDecodeCases[] = {
    {"zero_header", {0}, {9, 9, 9}, nullptr},
    {"empty_sparse", {1}, {9, 9, 9}, nullptr},
    {"short_dense_keeps_tail", {4, 5, 6}, {5, 6, 9}, nullptr},
    {"dense_takes_low_32_bits",
     {4, (uint64_t(1) << 32) | 5, UINT64_MAX},
     {5, -1, 9},
     nullptr},
    {"sparse_names_some", {5, 1, 2, 5}, {1, 2, 9}, nullptr},
    {"dense_too_long",
     {8, 1, 2, 3, 4},
     {9, 9, 9},
     "trying to read an array of 4 but only 3 storage available."},
    {"index_bits_above_eight",
     {3, 9, 1},
     {9, 9, 9},
     "reading sparse array with indexing above 8 bits: 9"},
    {"sparse_index_out_of_range",
     {3, 2, (1u << 2) | 3},
     {9, 9, 9},
     "reading a sparse array found index 3 but only 3 storage available."},
    {"truncated_dense",
     {6, 1},
     {1, 9, 9},
     "no item left to read (expected varint)"},
    // A count far beyond the data ends when the items run out.
    {"huge_sparse_count",
     {UINT64_MAX, 0, 1},
     {1, 9, 9},
     "no item left to read (expected varint)"},
};

class SparseArrayDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SparseArrayDecodeTest, DecodesOrReports) {
  PelmoContext ctx;
  DiagnosticCollector diags(ctx);
  const DecodeCase &c = GetParam();
  BytecodeItemReader reader(&ctx, toItems(c.varInts));
  // Nines make untouched slots visible; with zeros, a slot the reader skipped would look the same
  // as one it cleared.
  std::vector<int32_t> storage(3, 9);
  LogicalResult result = reader.readSparseArray(storage);
  if (!c.message) {
    EXPECT_TRUE(succeeded(result));
    EXPECT_TRUE(diags.messages.empty());
  } else {
    EXPECT_TRUE(failed(result));
    // Compares the whole list, so a second diagnostic for the same failure would also break the
    // test.
    EXPECT_EQ(diags.messages, std::vector<std::string>{c.message});
  }
  // Checked after failures too. Elements decoded before the error stay written: {6, 1} promises
  // three values, stores the 1, then runs out and leaves {1, 9, 9}.
  EXPECT_EQ(storage, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SparseArrayDecodeTest,
                         ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
