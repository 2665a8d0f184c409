//===- KestoTest.cpp - Containers, strings, streams, hashing, casting -----===//
#include "kesto/Allocator.h"
#include "kesto/ArrayRef.h"
#include "kesto/Casting.h"
#include "kesto/DenseMap.h"
#include "kesto/ErrorHandling.h"
#include "kesto/FunctionExtras.h"
#include "kesto/Hashing.h"
#include "kesto/LogicalResult.h"
#include "kesto/MathExtras.h"
#include "kesto/STLExtras.h"
#include "kesto/SmallVector.h"
#include "kesto/SourceMgr.h"
#include "kesto/StringExtras.h"
#include "kesto/StringRef.h"
#include "kesto/Twine.h"
#include "kesto/TypeName.h"
#include "kesto/raw_ostream.h"

#include "gtest/gtest.h"

#include <climits>
#include <cstring>
#include <list>
#include <string>
#include <vector>

using namespace kesto;

namespace {

//===----------------------------------------------------------------------===//
// SmallVector
//===----------------------------------------------------------------------===//

// Each step is applied to a SmallVector with 3 inline slots and to a
// std::vector; the contents must agree after every step. Strings make
// missed constructions and destructions visible to the sanitizers.
struct VectorStep {
  // Both functions of a step must make the same edit, since the test compares the two vectors
  // after each one. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  const char *what;
  // Taking the base type keeps a step independent of the number of inline slots chosen by the
  // test.
  void (*onSmall)(SmallVectorImpl<std::string> &);
  void (*onStd)(std::vector<std::string> &);
};

// The steps run in order on the same two vectors, and their positions rely on what earlier steps
// left. The sizes go 3, 4, 5, 6, 10, 15, 14, 10, 12, 11, 2, 4, 6, 0. Moving or removing a step can
// push a later offset such as begin() + 5 out of range.
const VectorStep kVectorSteps[] = {
    {"push to inline capacity",
     [](SmallVectorImpl<std::string> &v) { v.push_back("a"), v.push_back("b"), v.push_back("c"); },
     [](std::vector<std::string> &v) { v.push_back("a"), v.push_back("b"), v.push_back("c"); }},
    {"grow by pushing an element of itself",
     [](SmallVectorImpl<std::string> &v) { v.push_back(v[0]); },
     [](std::vector<std::string> &v) { v.push_back(std::string(v[0])); }},
    {"insert in the middle",
     [](SmallVectorImpl<std::string> &v) { v.insert(v.begin() + 1, "x"); },
     [](std::vector<std::string> &v) { v.insert(v.begin() + 1, "x"); }},
    {"insert an element of itself at the front",
     [](SmallVectorImpl<std::string> &v) { v.insert(v.begin(), v.back()); },
     [](std::vector<std::string> &v) { v.insert(v.begin(), std::string(v.back())); }},
    {"insert copies of a value",
     [](SmallVectorImpl<std::string> &v) { v.insert(v.begin() + 2, 4, "r"); },
     [](std::vector<std::string> &v) { v.insert(v.begin() + 2, 4, "r"); }},
    {"insert a range longer than the tail",
     [](SmallVectorImpl<std::string> &v) {
       // A list has no random access, so the length cannot be found by subtracting iterators. Five
       // strings go in front of a tail of one, so part of the new run lands beyond the old end
       // while the rest overwrites a live element.
       std::list<std::string> src{"p", "q", "s", "t", "u"};
       v.insert(v.end() - 1, src.begin(), src.end());
     },
     [](std::vector<std::string> &v) {
       std::list<std::string> src{"p", "q", "s", "t", "u"};
       v.insert(v.end() - 1, src.begin(), src.end());
     }},
    {"erase one", [](SmallVectorImpl<std::string> &v) { v.erase(v.begin() + 3); },
     [](std::vector<std::string> &v) { v.erase(v.begin() + 3); }},
    {"erase a range",
     [](SmallVectorImpl<std::string> &v) { v.erase(v.begin() + 1, v.begin() + 5); },
     [](std::vector<std::string> &v) { v.erase(v.begin() + 1, v.begin() + 5); }},
    {"resize up with a value", [](SmallVectorImpl<std::string> &v) { v.resize(12, "z"); },
     [](std::vector<std::string> &v) { v.resize(12, "z"); }},
    {"pop_back_val", [](SmallVectorImpl<std::string> &v) { EXPECT_EQ(v.pop_back_val(), "z"); },
     [](std::vector<std::string> &v) { v.pop_back(); }},
    {"resize down", [](SmallVectorImpl<std::string> &v) { v.resize(2); },
     [](std::vector<std::string> &v) { v.resize(2); }},
    {"assign a list", [](SmallVectorImpl<std::string> &v) { v.assign({"k", "l", "m", "n"}); },
     [](std::vector<std::string> &v) { v.assign({"k", "l", "m", "n"}); }},
    {"append a range",
     [](SmallVectorImpl<std::string> &v) {
       std::vector<std::string> more{"o", "p"};
       v.append(more.begin(), more.end());
     },
     [](std::vector<std::string> &v) { v.insert(v.end(), {"o", "p"}); }},
    {"clear", [](SmallVectorImpl<std::string> &v) { v.clear(); },
     [](std::vector<std::string> &v) { v.clear(); }},
};

TEST(SmallVectorTest, AgreesWithStdVectorAcrossTheInlineBoundary) {
  SmallVector<std::string, 3> small;
  std::vector<std::string> reference;
  for (const VectorStep &step : kVectorSteps) {
    SCOPED_TRACE(step.what);
    step.onSmall(small);
    step.onStd(reference);
    // This must be an assertion and not an expectation: after a mismatch the vectors may differ in
    // length, and later steps would index past the end of one of them.
    ASSERT_EQ(std::vector<std::string>(small.begin(), small.end()), reference);
  }
}

TEST(SmallVectorTest, MovesKeepContentsAndLeaveSourceEmpty) {
  // Inline elements have to be moved one by one, while a heap block can change hands as a whole,
  // so each count can take a different path.
  for (unsigned count : {2u, 3u, 9u}) { // inline, full inline, heap
    SCOPED_TRACE(count);
    SmallVector<std::string, 3> src;
    for (unsigned i = 0; i < count; ++i)
      src.push_back(std::to_string(i));
    // The copy is taken before the move and is the reference for all later comparisons in this
    // round.
    SmallVector<std::string, 3> copy(src);
    SmallVector<std::string, 3> moved(std::move(src));
    // Reading src after the move is intended: a moved-from SmallVector is promised to be empty,
    // not merely valid.
    EXPECT_TRUE(src.empty());
    EXPECT_EQ(moved, copy);
    SmallVector<std::string, 3> assigned;
    // The target holds an element before the assignment, so the old string has to be destroyed or
    // replaced and must not show up in the result.
    assigned.push_back("old");
    assigned = std::move(moved);
    EXPECT_EQ(assigned, copy);
    // The moved-from vector is usable again.
    moved.push_back("again");
    EXPECT_EQ(moved.size(), 1u);
    // The swap pairs one inline element with a vector that is inline or on the heap depending on
    // count, so the two sides may store their elements differently.
    SmallVector<std::string, 3> other{"x"};
    other.swap(assigned);
    EXPECT_EQ(other, copy);
    EXPECT_EQ(assigned.size(), 1u);
  }
}

// Twenty elements overflow a vector with one inline slot but fit into one with 64, so the same
// function runs with and without heap growth.
void fillOut(SmallVectorImpl<int> &out) {
  for (int i = 0; i < 20; ++i)
    out.emplace_back(i);
}

TEST(SmallVectorTest, ImplIsAnOutParameterForAnyInlineSize) {
  SmallVector<int, 1> a;
  SmallVector<int, 64> b;
  fillOut(a);
  fillOut(b);
  // The two vectors have different types because of their inline sizes, so they are compared
  // through views of their elements.
  EXPECT_TRUE(ArrayRef<int>(a) == ArrayRef<int>(b));
  EXPECT_EQ(a[19], 19);
}

//===----------------------------------------------------------------------===//
// ArrayRef
//===----------------------------------------------------------------------===//

TEST(ArrayRefTest, ViewsOfEverySourceAndSlices) {
  int raw[] = {1, 2, 3, 4};
  std::vector<int> vec(raw, raw + 4);
  // Four elements in two inline slots put this vector on the heap, so the view has to follow the
  // current data pointer and not the inline storage.
  SmallVector<int, 2> sv(vec.begin(), vec.end());
  int one = 7;
  EXPECT_EQ(ArrayRef<int>(raw), ArrayRef<int>(vec));
  EXPECT_EQ(ArrayRef<int>(sv), ArrayRef<int>(vec));
  // A single object counts as an array of one; the view refers to the variable itself.
  EXPECT_EQ(ArrayRef<int>(one).size(), 1u);
  // The braces create a temporary array that lives only until the end of the full expression. Such
  // a view may be compared within the statement, as here and below, but must not be stored in a
  // variable.
  EXPECT_EQ(ArrayRef<int>({1, 2, 3, 4}), ArrayRef<int>(raw));
  ArrayRef<int> r(raw);
  // The arguments are a start and a count, not a start and an end: slice(1, 2) takes the two
  // elements from index 1.
  EXPECT_EQ(r.slice(1, 2), ArrayRef<int>({2, 3}));
  EXPECT_EQ(r.drop_front(3), ArrayRef<int>({4}));
  EXPECT_EQ(r.drop_back(), ArrayRef<int>({1, 2, 3}));
  EXPECT_EQ(r.take_back(2), ArrayRef<int>({3, 4}));
  // Asking for more than there is gives the whole view, so 9 is cut to the 4 elements present.
  EXPECT_EQ(r.take_front(9), r);
  MutableArrayRef<int> m(sv);
  // The write goes through the view into sv. That is why the last comparison in this test finds sv
  // and raw different, having found them equal in content before.
  m[0] = 10;
  EXPECT_EQ(sv[0], 10);
  EXPECT_NE(ArrayRef<int>(raw), ArrayRef<int>(sv));
}

//===----------------------------------------------------------------------===//
// StringRef
//===----------------------------------------------------------------------===//

TEST(StringRefTest, SplitTrimAndFind) {
  struct Case {
    StringRef input;
    char sep;
    StringRef first, second;
  };
  // The split is made at the first separator, which belongs to neither part. Without one, the
  // whole text comes first and the second part is empty, so "x" and "x." both split into "x" and
  // an empty text.
  const Case cases[] = {
      {"a.b.c", '.', "a", "b.c"}, {"abc", '.', "abc", ""}, {".x", '.', "", "x"},
      {"x.", '.', "x", ""},       {"", '.', "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input.str());
    auto parts = c.input.split(c.sep);
    EXPECT_EQ(parts.first, c.first);
    EXPECT_EQ(parts.second, c.second);
  }
  EXPECT_EQ(StringRef("  \tx y\n ").trim(), "x y");
  EXPECT_EQ(StringRef("   ").trim(), "");
  // The search runs from the end but returns an index from the front: "bc" occurs at 1 and 4, and
  // 4 is returned.
  EXPECT_EQ(StringRef("abcabc").rfind("bc"), 4u);
  EXPECT_EQ(StringRef("abc").find("abcd"), StringRef::npos);
  // A start past the end gives an empty result instead of failing, and so does a slice whose end
  // lies before its start.
  EXPECT_EQ(StringRef("abc").substr(5), "");
  EXPECT_EQ(StringRef("abc").slice(2, 1), "");
  StringRef s = "amdgpu.raw_buffer_load";
  // The prefix is removed from s itself when it matches. The failing call further down must leave
  // s as it is.
  EXPECT_TRUE(s.consume_front("amdgpu."));
  EXPECT_EQ(s, "raw_buffer_load");
  EXPECT_FALSE(s.consume_front("x"));
  EXPECT_LT(StringRef("ab"), StringRef("abc"));
  EXPECT_LT(StringRef("a\x80"), StringRef("a\x81")); // unsigned bytes
}

TEST(StringRefTest, GetAsIntegerReportsFailureAsTrue) {
  // A radix of 0 means that the prefix of the text picks the base, as in 0x1f for 31 and 0b101 for
  // 5. The value field is ignored in rows that fail.
  struct Case {
    StringRef text;
    unsigned radix;
    bool fails;
    long long value;
  };
  // The two limits are not symmetric: 9223372036854775808 is out of range on its own but allowed
  // after a minus sign, so the sign has to be known when the magnitude is checked.
  const Case cases[] = {
      {"42", 10, false, 42},
      {"-42", 10, false, -42},
      {"0x1f", 0, false, 31},
      {"0b101", 0, false, 5},
      {"9223372036854775807", 10, false, INT64_MAX},
      {"-9223372036854775808", 10, false, INT64_MIN},
      {"9223372036854775808", 10, true, 0},
      {"12a", 10, true, 0},
      {"", 10, true, 0},
      {"-", 10, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.str());
    long long v = 0;
    // The result is true on failure, so the expected value is the fails flag as it stands.
    EXPECT_EQ(c.text.getAsInteger(c.radix, v), c.fails);
    if (!c.fails) {
      EXPECT_EQ(v, c.value);
    }
  }
  // The range comes from the type of the destination: 128 fits many integers, but not an int8_t,
  // which ends at 127.
  int8_t small = 5;
  EXPECT_TRUE(StringRef("128").getAsInteger(10, small));
  EXPECT_EQ(small, 5); // untouched on failure
  // It may stay uninitialized because a failed call writes nothing and the test does not read it.
  unsigned u;
  EXPECT_TRUE(StringRef("-1").getAsInteger(10, u));
}

//===----------------------------------------------------------------------===//
// Twine and streams
//===----------------------------------------------------------------------===//

TEST(TwineTest, ConcatenatesEveryPieceKind) {
  std::string owned = "std";
  StringRef ref = "ref";
  struct Case {
    // Each row is turned into an owning string within its own expression, so no Twine outlives the
    // temporaries and operands it was built from.
    std::string got;
    const char *expected;
  };
  const Case cases[] = {
      {Twine().str(), ""},
      {Twine("lit").str(), "lit"},
      {("a" + Twine(owned) + ref + 'c').str(), "astdrefc"},
      {(Twine(-5) + " " + Twine(7u) + " " + Twine(INT64_MIN)).str(),
       "-5 7 -9223372036854775808"},
      {(Twine(UINT64_MAX) + Twine("")).str(), "18446744073709551615"},
      {(Twine("") + "x" + Twine()).str(), "x"},
      {("fatal " + Twine(ref) + ": " + owned + " " + Twine(42)).str(), "fatal ref: std 42"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.got, c.expected);
  // A single text piece is returned as a view of that piece and leaves the buffer alone. The last
  // check joins a number and a text, which exist nowhere as one string, so the characters have to
  // be written into buf.
  SmallVector<char, 4> buf;
  EXPECT_EQ(Twine(ref).toStringRef(buf), "ref");
  EXPECT_TRUE(buf.empty()); // single pieces need no copy
  EXPECT_EQ((Twine(1) + "2").toStringRef(buf), "12");
}

TEST(RawOstreamTest, FormatsNumbersAndText) {
  std::string s;
  raw_string_ostream os(s);
  os << INT64_MIN << ' ' << UINT64_MAX << ' ' << -1 << ' ' << 0u << ' ' << 2.5 << ' ' << 0.1
     << ' ' << 1e-10 << ' ' << (const void *)nullptr << ' ' << StringRef("ref") << ' '
     << std::string("str") << ' ' << (unsigned char)'u';
  os.indent(3) << '|';
  // Doubles print here without a forced point, so 1e-10 stays 1e-10, unlike the literals made by
  // APFloat. A null pointer prints as 0x0, and an unsigned char as a character, not a number.
  EXPECT_EQ(s, "-9223372036854775808 18446744073709551615 -1 0 2.5 0.1 1e-10 0x0 ref str u   |");
  EXPECT_EQ(os.tell(), s.size());
}

// Every digit count, each side of the 32-bit boundary, and both signs:
// written straight into a buffer and through the unbuffered path.
TEST(RawOstreamTest, FormatsEveryDigitCount) {
  std::vector<unsigned long long> values = {0, 4294967295ull, 4294967296ull, UINT64_MAX};
  // The last step takes power from 10^18 to 10^19, which still fits into 64 unsigned bits, so the
  // loop ends without wrapping. The neighbours of each power cover both sides of every change in
  // length, such as 99, 100 and 101.
  for (unsigned long long power = 1; power <= 1000000000000000000ull; power *= 10) {
    values.push_back(power - 1);
    values.push_back(power);
    values.push_back(power + 1);
  }
  for (unsigned long long v : values) {
    std::string direct, unbuffered;
    {
      // The inner scope matters: os is destroyed before target and passes on its pending bytes, so
      // direct is complete when it is compared below.
      raw_string_ostream target(direct);
      raw_buffering_ostream<> os(target);
      os << v;
    }
    raw_string_ostream(unbuffered) << v;
    EXPECT_EQ(direct, std::to_string(v));
    EXPECT_EQ(unbuffered, std::to_string(v));
    // Larger values have no negative counterpart in a long long. Only UINT64_MAX is skipped here,
    // and the most negative value is printed by the previous test.
    if (v > (unsigned long long)INT64_MAX)
      continue;
    long long negative = -(long long)v;
    std::string signedText;
    raw_string_ostream(signedText) << negative;
    EXPECT_EQ(signedText, std::to_string(negative));
  }
}

// A buffered stream over a string, to watch buffering from outside.
class BufferedStringStream : public raw_ostream {
public:
  // Holds only the bytes that have left the buffer, so comparing it with tell() shows how much is
  // still pending.
  std::string sink;
  // The flush has to happen here: once the base class destructor runs, virtual calls no longer
  // reach this class's write_impl and sink is already gone.
  ~BufferedStringStream() override { flush(); }

private:
  void write_impl(const char *data, size_t size) override { sink.append(data, size); }
  // Reports delivered bytes only. The stream adds what is still buffered, which is how tell()
  // gives 3 while sink is empty.
  uint64_t current_pos() const override { return sink.size(); }
  // Eight bytes are few enough for short literals to exceed the buffer.
  size_t preferred_buffer_size() const override { return 8; }
};

TEST(RawOstreamTest, BufferingCountsPendingBytesAndPassesLargeWrites) {
  BufferedStringStream os;
  os << "abc";
  EXPECT_EQ(os.sink, "");
  EXPECT_EQ(os.tell(), 3u);
  // These 18 characters follow 3 pending ones. The pending bytes must go out first to keep the
  // order, and the position becomes 3 + 18 = 21.
  os << "defghijklmnopqrstu"; // larger than the buffer
  EXPECT_EQ(os.tell(), 21u);
  os.flush();
  EXPECT_EQ(os.sink, "abcdefghijklmnopqrstu");
  // Padding longer than the buffer has to be written in several pieces or around it; 21 + 50 gives
  // 71 bytes.
  os.indent(50);
  os.flush();
  EXPECT_EQ(os.sink.size(), 71u);
}

TEST(RawOstreamTest, BufferingStreamForwardsInOrderAndCountsOnFromTheTarget) {
  std::string s;
  raw_string_ostream target(s);
  target << "ab";
  {
    raw_buffering_ostream os(target);
    EXPECT_TRUE(os.isBuffered());
    // The count goes on from the target's two bytes, not from zero. With the five characters of
    // "c42de" it reaches 7, then 5007 after the large text and 5009 after -7.
    EXPECT_EQ(os.tell(), 2u);
    os << 'c' << 42 << "de";
    EXPECT_EQ(s, "ab"); // still held back
    EXPECT_EQ(os.tell(), 7u);
    std::string large(5000, 'x'); // more than the buffer holds
    os << large << -7;
    EXPECT_EQ(os.tell(), 5009u);
    os.flush();
    EXPECT_EQ(s, "abc42de" + large + "-7");
    // A number that does not fit the rest of the buffer goes the long way.
    os << std::string(4090, 'y') << INT64_MIN << ' ' << UINT64_MAX;
  }
  // Leaving the block destroyed the stream and sent its last bytes on. Both numbers take 20
  // characters, which with the space makes 41.
  EXPECT_EQ(s.substr(s.size() - 41), "-9223372036854775808 18446744073709551615");
  EXPECT_EQ(s.size(), 5009u + 4090 + 41);
  EXPECT_EQ(target.tell(), s.size());
}

TEST(RawOstreamTest, VectorStreamAndFdStreamErrors) {
  SmallVector<char, 8> buf;
  raw_svector_ostream vs(buf);
  vs << "x=" << 12;
  // The text can be read without an explicit flush.
  EXPECT_EQ(vs.str(), "x=12");
  std::error_code ec;
  // The directory does not exist, so opening fails and the reason arrives in ec. The write that
  // follows must be dropped quietly and must not end the program.
  raw_fd_ostream bad("/nonexistent-dir/out.txt", ec);
  EXPECT_TRUE(bool(ec));
  bad << "dropped";
}

//===----------------------------------------------------------------------===//
// LogicalResult family and callables
//===----------------------------------------------------------------------===//

struct FailingThing {
  operator LogicalResult() const { return failure(); }
};

ParseResult parseThing(bool ok) {
  if (!ok)
    return FailingThing(); // e.g. an in-flight diagnostic
  return success();
}

FailureOr<std::string> maybeName(bool ok) {
  if (!ok)
    return failure();
  return std::string("name");
}

TEST(LogicalResultTest, ParseResultTestsTrueOnFailure) {
  // A ParseResult is true when parsing failed, so parse steps can be joined with || and stop at
  // the first failure. This is the reverse of an optional, so succeeded or failed is clearer
  // elsewhere.
  EXPECT_TRUE(bool(parseThing(false)));
  EXPECT_FALSE(bool(parseThing(true)));
  EXPECT_TRUE(failed(parseThing(false)));
  FailureOr<std::string> name = maybeName(true);
  ASSERT_TRUE(succeeded(name));
  EXPECT_EQ(*name, "name");
  EXPECT_EQ(name->size(), 4u);
  EXPECT_TRUE(failed(maybeName(false)));
  // The held value is converted along with its wrapper, from int to long.
  FailureOr<long> widened = FailureOr<int>(3);
  EXPECT_EQ(*widened, 3);
}

TEST(FunctionExtrasTest, RefAndOwningCallables) {
  int base = 10;
  auto addBase = [&](int v) { return v + base; };
  // The reference does not own the lambda, so addBase has to outlive it. The lambda in turn
  // captures base by reference, so the later change to 20 is seen and the call gives 1 + 20 = 21.
  function_ref<int(int)> ref = addBase;
  base = 20;
  EXPECT_EQ(ref(1), 21);
  // The lambda holds a unique_ptr and can only be moved, which std::function would reject. After
  // the move the source must test as empty.
  unique_function<std::string(StringRef)> owning =
      [prefix = std::make_unique<std::string>("p:")](StringRef s) { return *prefix + s.str(); };
  unique_function<std::string(StringRef)> moved = std::move(owning);
  EXPECT_FALSE(bool(owning));
  EXPECT_EQ(moved("x"), "p:x");
  unique_function<int() const> none = nullptr;
  EXPECT_FALSE(bool(none));
}

//===----------------------------------------------------------------------===//
// Hashing and maps
//===----------------------------------------------------------------------===//

TEST(HashingTest, EqualValuesHashEqualAndOrderMatters) {
  std::vector<int> v{1, 2, 3};
  SmallVector<int, 2> sv{1, 2, 3};
  int raw[] = {1, 2, 3};
  // The hash depends on the elements and not on the container, so a range given by iterators and
  // one given as a whole must agree for vectors, small vectors and views.
  EXPECT_EQ(hash_combine_range(v.begin(), v.end()), hash_combine_range(sv.begin(), sv.end()));
  EXPECT_EQ(hash_combine_range(v), hash_combine_range(ArrayRef<int>(raw)));
  EXPECT_NE(hash_combine_range(v), hash_combine_range(ArrayRef<int>(raw).drop_back()));
  EXPECT_NE(hash_combine(1, 2), hash_combine(2, 1));
  EXPECT_EQ(hash_combine(), hash_combine());
  // An empty combination must differ from one that holds a single zero, so the number of inputs
  // takes part as well.
  EXPECT_NE(hash_combine(), hash_combine(0));
  std::string owned = "abc";
  EXPECT_EQ(hash_value(StringRef("abc")), hash_value(owned));
  // Every byte and the length take part.
  static const std::string longText(100, 'x');
  // The texts differ in ways a weak hash could miss: order alone (ab, ba), only the last of 16
  // bytes, and 16 against 17 bytes. Equal hashes would merge in the set and make it smaller than
  // the list.
  const char *texts[] = {"", "a", "b", "ab", "ba", "abcdefghijklmnop", "abcdefghijklmnoq",
                         "abcdefghijklmnopq", longText.c_str()};
  DenseSet<uint64_t> seen;
  for (const char *t : texts)
    seen.insert(hash_bytes(t, std::strlen(t)));
  EXPECT_EQ(seen.size(), sizeof(texts) / sizeof(texts[0]));
  EXPECT_EQ(xxh3_64bits(StringRef("abc")), hash_bytes("abc", 3));
}

TEST(DenseMapTest, LookupDefaultsAndPairKeys) {
  DenseMap<StringRef, int> m;
  m["a"] = 1;
  EXPECT_EQ(m.lookup("a"), 1);
  // A missing key reads as a default value and must not be inserted by the lookup, which the next
  // line checks.
  EXPECT_EQ(m.lookup("b"), 0);
  EXPECT_FALSE(m.contains("b"));
  EXPECT_TRUE(m.try_emplace("c", 3).second);
  EXPECT_FALSE(m.try_emplace("c", 4).second);
  EXPECT_EQ(m.count("c"), 1u);
  // Only its address is used as a key, so it needs no value. Both halves of the pair count: the
  // same pointer with 2 instead of 1 finds nothing.
  int anchor;
  DenseMap<std::pair<int *, unsigned>, int> pairs;
  pairs[{&anchor, 1}] = 5;
  EXPECT_EQ(pairs.lookup({&anchor, 1}), 5);
  EXPECT_EQ(pairs.lookup({&anchor, 2}), 0);
}

//===----------------------------------------------------------------------===//
// Casting
//===----------------------------------------------------------------------===//

// A pointer hierarchy and a value-handle hierarchy, the two shapes the
// framework casts over.
struct Shape {
  // The enumerators share their names with the classes below. Inside those classes the plain name
  // means the class, so the tag has to be written as Shape::Circle or Shape::Square.
  enum Kind { Circle, Square } kind;
  explicit Shape(Kind k) : kind(k) {}
};
struct Circle : Shape {
  Circle() : Shape(Shape::Circle) {}
  // The casting functions ask the target class through classof. It takes the base pointer and
  // reads only the tag, so no virtual functions are needed.
  static bool classof(const Shape *s) { return s->kind == Shape::Circle; }
};
struct Square : Shape {
  Square() : Shape(Shape::Square) {}
  static bool classof(const Shape *s) { return s->kind == Shape::Square; }
};

struct HandleStorage {
  int kind;
};
// A small value that wraps a pointer and is passed by copy. A default-constructed handle is null
// and tests false, which is also how a failed cast to a handle is reported.
class Handle {
public:
  Handle() = default;
  Handle(HandleStorage *impl) : impl(impl) {}
  explicit operator bool() const { return impl; }
  HandleStorage *getImpl() const { return impl; }

private:
  HandleStorage *impl = nullptr;
};
class EvenHandle : public Handle {
public:
  using Handle::Handle;
  // The pointer is read without a test, so a null handle must not get this far; the present and
  // nonnull variants of the casts have to filter it out first.
  static bool classof(Handle h) { return h.getImpl()->kind % 2 == 0; }
  int half() const { return getImpl()->kind / 2; }
};

// A value class over a pointer, like an op over its operation.
class CircleView {
public:
  CircleView() = default;
  // The cast builds the view from the shape pointer, so its result is a new value and not a
  // converted pointer.
  explicit CircleView(Shape *s) : shape(s) {}
  static bool classof(Shape *s) { return Circle::classof(s); }
  explicit operator bool() const { return shape; }
  Shape *shape = nullptr;
};

TEST(CastingTest, PointersHandlesAndViews) {
  Circle c;
  Square sq;
  Shape *shapes[] = {&c, &sq};
  EXPECT_TRUE(isa<Circle>(shapes[0]));
  // With several types the answer is true if one of them matches; the square matches the first.
  // The extra parentheses keep the macro from splitting its argument at the comma.
  EXPECT_TRUE((isa<Square, Circle>(shapes[1])));
  EXPECT_EQ(dyn_cast<Circle>(shapes[1]), nullptr);
  EXPECT_EQ(cast<Circle>(shapes[0]), &c);
  const Shape *cs = &sq;
  // Constness carries over: from a const Shape pointer the result is a const Square pointer.
  const Square *csq = dyn_cast<Square>(cs);
  EXPECT_EQ(csq, &sq);
  Shape *none = nullptr;
  EXPECT_FALSE(isa_and_nonnull<Circle>(none));
  EXPECT_EQ(dyn_cast_if_present<Circle>(none), nullptr);
  EXPECT_TRUE(isa<Shape>(&c)); // upcasts need no classof

  CircleView view = cast<CircleView>(shapes[0]);
  EXPECT_EQ(view.shape, &c);
  // A view cannot be a null pointer, so a failed cast returns a default-constructed one, which
  // tests false.
  EXPECT_FALSE(dyn_cast<CircleView>(shapes[1]));

  HandleStorage four{4}, three{3};
  Handle even(&four), odd(&three), null;
  EXPECT_EQ(cast<EvenHandle>(even).half(), 2);
  EXPECT_FALSE(dyn_cast<EvenHandle>(odd));
  EXPECT_TRUE(bool(dyn_cast<EvenHandle>(even)));
  EXPECT_FALSE(isa_and_nonnull<EvenHandle>(null));
  EXPECT_FALSE(dyn_cast_if_present<EvenHandle>(null));
  EXPECT_FALSE(cast_if_present<EvenHandle>(null));
  // Going back up needs no classof either, and the handle must still point to the same storage.
  Handle up = cast<Handle>(cast<EvenHandle>(even));
  EXPECT_EQ(up.getImpl(), &four);
}

//===----------------------------------------------------------------------===//
// Smaller helpers
//===----------------------------------------------------------------------===//

template <typename T> struct Widget {};

TEST(TypeNameTest, SpellsAnonymousNamespacesAndTemplateArguments) {
  // The compilers spell an anonymous namespace differently, and the expected text fixes one
  // spelling that must hold at every nesting level.
  EXPECT_EQ(getTypeName<Widget<StringRef>>(), "(anonymous namespace)::Widget<kesto::StringRef>");
  EXPECT_EQ(getTypeName<Widget<Widget<int>>>(),
            "(anonymous namespace)::Widget<(anonymous namespace)::Widget<int>>");
  EXPECT_EQ(getTypeName<kesto::SourceMgr>(), "kesto::SourceMgr");
}

TEST(TypeNameTest, ReadsTheSameFromEveryCompilersSignature) {
  // The same type as g++ and clang write it in __PRETTY_FUNCTION__.
  const char *signatures[] = {
      "const char* kestoTypeNameSignature() [with T = {anonymous}::W<{anonymous}::W<int> >]",
      "const char *kestoTypeNameSignature() [T = (anonymous namespace)::W<(anonymous namespace)::W<int>>]",
  };
  // The g++ form needs two changes to match: {anonymous} becomes (anonymous namespace), and the
  // space in "> >" goes away. The clang form already has the wanted text, so it must pass through
  // unchanged.
  for (const char *signature : signatures)
    EXPECT_EQ(kesto::detail::typeNameFromSignature(signature),
              "(anonymous namespace)::W<(anonymous namespace)::W<int>>")
        << signature;
  // A space that is not between two closing brackets stays.
  EXPECT_EQ(kesto::detail::typeNameFromSignature("f() [with T = A<unsigned int>]"),
            "A<unsigned int>");
}

TEST(StringExtrasTest, EscapesForQuotedText) {
  struct Case {
    StringRef raw;
    const char *escaped;
  };
  // Quotes, backslashes, newlines and tabs get short escapes, and other unprintable bytes become a
  // backslash and two upper-case hex digits. The last row passes its length because the text
  // starts with a zero byte, which would otherwise end it at once.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"line\nnext\ttab", "line\\nnext\\ttab"},
      {StringRef("\0\x7f\xff", 3), "\\00\\7F\\FF"},
  };
  for (const Case &c : cases) {
    std::string s;
    raw_string_ostream os(s);
    printEscapedString(c.raw, os);
    EXPECT_EQ(s, c.escaped);
  }
  // Each byte takes two digits, so 0x01 keeps its leading zero.
  EXPECT_EQ(toHex(StringRef("\x01\xab", 2)), "01AB");
}

TEST(STLExtrasTest, InterleaveComma) {
  std::string s;
  raw_string_ostream os(s);
  interleaveComma(std::vector<int>{1, 2, 3}, os);
  os << "|";
  // An empty range writes nothing, not even a separator, so the two bars end up side by side in
  // the result.
  interleaveComma(std::vector<int>{}, os);
  os << "|";
  // The callback does the printing, and interleave only puts the separator between calls: 4 and 5
  // are doubled to give 8x10.
  interleave(
      std::vector<int>{4, 5}, os, [&](int v) { os << v * 2; }, "x");
  EXPECT_EQ(s, "1, 2, 3||8x10");
  EXPECT_TRUE(is_contained(std::vector<int>{1, 2}, 2));
  EXPECT_FALSE(is_contained({1, 2}, 3));
}

TEST(MathExtrasTest, RangesAndCheckedArithmetic) {
  EXPECT_TRUE(isInt<8>(-128));
  EXPECT_FALSE(isInt<8>(128));
  EXPECT_TRUE(isUInt<8>(255));
  EXPECT_FALSE(isUInt<8>(256));
  // At 64 bits every value fits, and this has to be decided without shifting by 64, which is
  // undefined.
  EXPECT_TRUE(isInt<64>(INT64_MIN));
  EXPECT_EQ(Log2_64(1), 0u);
  EXPECT_EQ(Log2_64(UINT64_MAX), 63u);
  EXPECT_EQ(alignTo(13, 8), 16u);
  EXPECT_EQ(alignTo(16, 8), 16u);
  EXPECT_EQ(divideCeil(7, 2), 4u);
  // UINT64_MAX / 2 + 1 is 2^63, and twice that is 2^64, the first product that no longer fits. The
  // check must report it and not return the wrapped value 0.
  EXPECT_FALSE(checkedMul<uint64_t>(UINT64_MAX / 2 + 1, 2).has_value());
  EXPECT_EQ(checkedAdd<int64_t>(1, 2), std::optional<int64_t>(3));
  EXPECT_FALSE(checkedAdd<int64_t>(INT64_MAX, 1).has_value());
  EXPECT_EQ(countLeadingZeros(uint32_t(1)), 31u);
  // Zero has no set bit, so the count is the width of the argument type, here 8.
  EXPECT_EQ(countTrailingZeros(uint8_t(0)), 8u);
  // Bit 7 is the sign of an 8-bit number, so 0x80 becomes 128 - 256 = -128.
  EXPECT_EQ(SignExtend64(0x80, 8), -128);
}

TEST(AllocatorTest, AlignedDistinctAndResettable) {
  BumpPtrAllocator alloc;
  char *prev = nullptr;
  // A request of 3 bytes leaves the next free address at an odd offset, so the following request
  // has to skip bytes to meet its alignment.
  for (size_t align : {1u, 2u, 8u, 16u, 64u}) {
    char *p = static_cast<char *>(alloc.Allocate(3, align));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
    EXPECT_NE(p, prev);
    prev = p;
  }
  void *big = alloc.Allocate(1 << 20, 8); // larger than a slab
  // Writing the whole block shows that all of it is usable memory, not just its start.
  std::memset(big, 0, 1 << 20);
  StringSaver saver(alloc);
  StringRef saved = saver.save(std::string("kept"));
  EXPECT_EQ(saved, "kept");
  // The character just past the view is readable and zero, so a saved string can be handed to
  // functions that expect C strings.
  EXPECT_EQ(saved.data()[4], '\0');
  // Everything handed out before, including saved and big, is invalid from here on. The allocator
  // itself can be used again, as the last line checks.
  alloc.Reset();
  EXPECT_EQ(alloc.getBytesAllocated(), 0u);
  EXPECT_NE(alloc.Allocate(16, 16), nullptr);
}

TEST(SourceMgrTest, LinesAndColumns) {
  SourceMgr mgr;
  std::string text = "first\r\nsecond\n\nlast";
  unsigned id = mgr.addBuffer(text, "in.pelmo");
  // Locations are pointers into the text the manager returns, so every offset below is applied to
  // this buffer.
  StringRef buf = mgr.getBufferText(id);
  struct Case {
    size_t offset;
    unsigned line, column;
  };
  // Lines and columns count from 1. A newline belongs to the line it ends, so offset 13 is column
  // 7 of "second", and the end of the buffer at offset 19 is still a location, one column past
  // "last".
  const Case cases[] = {{0, 1, 1}, {4, 1, 5}, {7, 2, 1}, {13, 2, 7}, {14, 3, 1}, {15, 4, 1},
                        {19, 4, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    auto lc = mgr.getLineAndColumn(buf.data() + c.offset);
    EXPECT_EQ(lc.first, c.line);
    EXPECT_EQ(lc.second, c.column);
  }
  // The line text leaves out its ending, including the carriage return. A line that does not exist
  // gives an empty text, just like the empty third line.
  EXPECT_EQ(mgr.getLineText(id, 1), "first");
  EXPECT_EQ(mgr.getLineText(id, 3), "");
  EXPECT_EQ(mgr.getLineText(id, 4), "last");
  EXPECT_EQ(mgr.getLineText(id, 5), "");
  EXPECT_EQ(mgr.getPointer(id, 2, 3), buf.data() + 9);
  EXPECT_EQ(mgr.getPointer(id, 2, 9), nullptr);
  EXPECT_EQ(mgr.getBufferName(id), "in.pelmo");
  EXPECT_EQ(mgr.getLineAndColumn("elsewhere").first, 0u);
  std::string error;
  EXPECT_EQ(mgr.addFile("/nonexistent/file.pelmo", error), 0u);
  EXPECT_NE(error.find("/nonexistent/file.pelmo"), std::string::npos);
}

//===----------------------------------------------------------------------===//
// Fatal stops
//===----------------------------------------------------------------------===//

TEST(ErrorHandlingDeathTest, FatalErrorPrintsPrefixAndAborts) {
  // The statement runs in a child process, so the abort does not end the test program. The pattern
  // is matched against the child's error output, and the leading ^ requires the prefix at the
  // start of a line.
  EXPECT_DEATH(report_fatal_error("boom"), "^fatal error: boom\n");
  EXPECT_DEATH(report_fatal_error("Property conversion failed.", true),
               "fatal error: Property conversion failed\\.");
  EXPECT_DEATH(report_fatal_error(Twine("width ") + Twine(65)), "fatal error: width 65");
}

} // namespace
