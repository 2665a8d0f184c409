//===- AsmPrinter.cpp - The textual IR printer ----------------------------===//
//
// Prints types, attributes, locations and ops in the text form the parser
// reads back. Ops print in their custom form through the registered hook, or
// in the generic form for unregistered ops, on request, and for ops that do
// not verify (custom printers may rely on verified invariants).
//
// SSA names are assigned in one pass before printing: results `%N` and block
// arguments `%argN`, numbered in print order and restarted inside every
// region of an op isolated from above.
//
//===----------------------------------------------------------------------===//

#include "pelmo/IR/OpAsmPrinter.h"

#include "pelmo/IR/AffineMap.h"
#include "pelmo/IR/Block.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/Region.h"
#include "pelmo/IR/Value.h"
#include "pelmo/IR/ValueRange.h"
#include "pelmo/IR/Verifier.h"

#include "kesto/raw_ostream.h"

#include <cstring>
#include <memory>
#include <vector>

namespace pelmo {

AsmPrinter::~AsmPrinter() = default;
OpAsmPrinter::~OpAsmPrinter() = default;
DialectAsmPrinter::~DialectAsmPrinter() = default;

LogicalResult AsmPrinter::printAlias(Attribute) { return failure(); }
LogicalResult AsmPrinter::printAlias(Type) { return failure(); }

bool AsmPrinter::isFunctionType(Type type) { return isa<FunctionType>(type); }

namespace {

constexpr int64_t kDynamic = ShapedType::kDynamic;

//===----------------------------------------------------------------------===//
// Lexical helpers
//===----------------------------------------------------------------------===//

// ASCII classes, as the lexer reads them (no locale).
bool isLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentifierChar(char c) {
  return isLetterOrDigit(c) || c == '_' || c == '$' || c == '.';
}

/// Names that the lexer reads as one bare identifier.
bool isBareIdentifier(StringRef name) {
  if (name.empty() || !isIdentifierStart(name[0]))
    return false;
  for (char c : name)
    if (!isIdentifierChar(c))
      return false;
  return true;
}

void printEscapedString(StringRef text, raw_ostream &os) {
  static const char hexDigits[] = "0123456789ABCDEF";
  os << '"';
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      os << "\\\"";
      continue;
    case '\\':
      os << "\\\\";
      continue;
    case '\n':
      os << "\\n";
      continue;
    case '\t':
      os << "\\t";
      continue;
    default:
      break;
    }
    if (u >= 0x20 && u < 0x7F) {
      os << c;
    } else {
      os << '\\' << hexDigits[u >> 4] << hexDigits[u & 15];
    }
  }
  os << '"';
}

void printKeywordOrStringTo(StringRef keyword, raw_ostream &os) {
  if (isBareIdentifier(keyword))
    os << keyword;
  else
    printEscapedString(keyword, os);
}

void printDimension(int64_t size, raw_ostream &os) {
  if (size == kDynamic)
    os << '?';
  else
    os << size;
}

/// True when `body`, the text a dialect hook wrote, can follow `#ns.`
/// directly: an identifier, optionally followed by one balanced `<...>`
/// that runs to the end.
bool isPrettyDialectBody(StringRef body) {
  if (body.empty() || !isIdentifierStart(body[0]))
    return false;
  size_t pos = 1;
  while (pos < body.size() &&
         (isLetterOrDigit(body[pos]) || body[pos] == '_' || body[pos] == '.'))
    ++pos;
  if (pos == body.size())
    return true;
  if (body[pos] != '<' || body.back() != '>')
    return false;
  // The first '<' must close exactly at the end: track every bracket kind
  // and skip string literals so that `"<"` or `(i32) -> f32` do not count.
  SmallVector<char, 16> stack;
  for (size_t i = pos; i < body.size(); ++i) {
    char c = body[i];
    char open;
    switch (c) {
    case '"':
      for (++i; i < body.size() && body[i] != '"'; ++i)
        if (body[i] == '\\')
          ++i;
      if (i >= body.size())
        return false;
      continue;
    case '-':
      if (i + 1 < body.size() && body[i + 1] == '>')
        ++i;
      continue;
    case '<':
    case '(':
    case '[':
    case '{':
      stack.push_back(c);
      continue;
    case '>':
      open = '<';
      break;
    case ')':
      open = '(';
      break;
    case ']':
      open = '[';
      break;
    case '}':
      open = '{';
      break;
    default:
      continue;
    }
    if (stack.empty() || stack.back() != open)
      return false;
    stack.pop_back();
    if (stack.empty())
      return i + 1 == body.size();
  }
  return false;
}

void printDialectSymbol(raw_ostream &os, char prefix, StringRef ns,
                        StringRef body) {
  os << prefix << ns;
  if (isPrettyDialectBody(body))
    os << '.' << body;
  else
    os << '<' << body << '>';
}

//===----------------------------------------------------------------------===//
// Types, attributes and locations
//===----------------------------------------------------------------------===//

void printTypeTo(Type type, raw_ostream &os);
void printAttrTo(Attribute attr, raw_ostream &os, bool elideType);

/// The printer handed to dialect hooks: writes into the caller's buffer and
/// prints nested types and attributes in full.
class DialectPrinter final : public DialectAsmPrinter {
public:
  explicit DialectPrinter(raw_ostream &os) : os(os) {}
  raw_ostream &getStream() const override { return os; }
  void printType(Type type) override { printTypeTo(type, os); }
  void printAttribute(Attribute attr) override { printAttrTo(attr, os, false); }
  void printAttributeWithoutType(Attribute attr) override {
    printAttrTo(attr, os, true);
  }

private:
  raw_ostream &os;
};

/// A scratch string for one dialect hook's output. The strings are kept per
/// thread and per nesting depth, so printing many dialect attributes does not
/// allocate each time.
class BodyBuffer {
public:
  BodyBuffer() {
    std::vector<std::string> &pool = getPool();
    size_t &level = depth();
    if (level < kMaxPooledDepth) {
      // The pool's capacity is reserved up front, so growing it never moves
      // the strings that outer levels are writing into.
      if (level == pool.size())
        pool.emplace_back();
      buffer = &pool[level];
      buffer->clear();
    } else {
      overflow = std::make_unique<std::string>();
      buffer = overflow.get();
    }
    ++level;
  }
  ~BodyBuffer() { --depth(); }
  BodyBuffer(const BodyBuffer &) = delete;
  BodyBuffer &operator=(const BodyBuffer &) = delete;

  std::string &text() { return *buffer; }

private:
  static constexpr size_t kMaxPooledDepth = 32;
  static std::vector<std::string> &getPool() {
    static thread_local std::vector<std::string> pool = [] {
      std::vector<std::string> strings;
      strings.reserve(kMaxPooledDepth);
      return strings;
    }();
    return pool;
  }
  static size_t &depth() {
    static thread_local size_t level = 0;
    return level;
  }

  std::string *buffer;
  std::unique_ptr<std::string> overflow;
};

/// Buffers a hook's many small writes to its body. Bodies are short, and
/// one of these lives at every level of nested dialect symbols.
using BodyStream = kesto::raw_buffering_ostream<256>;

void printTypeList(ArrayRef<Type> types, raw_ostream &os) {
  for (size_t i = 0; i < types.size(); ++i) {
    if (i)
      os << ", ";
    printTypeTo(types[i], os);
  }
}

/// Results of a function type: bare for one non-function type, else in
/// parentheses.
void printResultTypes(ArrayRef<Type> results, raw_ostream &os) {
  bool parens = results.size() != 1 || isa<FunctionType>(results[0]);
  if (parens)
    os << '(';
  printTypeList(results, os);
  if (parens)
    os << ')';
}

void printShape(ArrayRef<int64_t> shape, raw_ostream &os) {
  for (int64_t size : shape) {
    printDimension(size, os);
    os << 'x';
  }
}

void printTypeTo(Type type, raw_ostream &os) {
  if (!type) {
    os << "<<NULL TYPE>>";
    return;
  }
  if (auto intType = dyn_cast<IntegerType>(type)) {
    if (intType.isSigned())
      os << 's';
    else if (intType.isUnsigned())
      os << 'u';
    os << 'i' << intType.getWidth();
    return;
  }
  if (isa<IndexType>(type)) {
    os << "index";
    return;
  }
  if (isa<NoneType>(type)) {
    os << "none";
    return;
  }
  if (isa<TokenType>(type)) {
    os << "token";
    return;
  }
  if (auto vector = dyn_cast<VectorType>(type)) {
    os << "vector<";
    ArrayRef<int64_t> shape = vector.getShape();
    ArrayRef<bool> scalable = vector.getScalableDims();
    for (size_t i = 0; i < shape.size(); ++i) {
      bool isScalable = i < scalable.size() && scalable[i];
      if (isScalable)
        os << '[';
      printDimension(shape[i], os);
      if (isScalable)
        os << ']';
      os << 'x';
    }
    printTypeTo(vector.getElementType(), os);
    os << '>';
    return;
  }
  if (auto memref = dyn_cast<MemRefType>(type)) {
    os << "memref<";
    printShape(memref.getShape(), os);
    printTypeTo(memref.getElementType(), os);
    if (!memref.hasDefaultLayout()) {
      os << ", ";
      printAttrTo(memref.getLayout(), os, false);
    }
    if (Attribute space = memref.getMemorySpace()) {
      os << ", ";
      printAttrTo(space, os, false);
    }
    os << '>';
    return;
  }
  // Tested after vectors and memrefs: the float test searches a table of classes.
  if (isa<FloatType>(type)) {
    // Float classes register as "builtin.<keyword>".
    StringRef name = type.getAbstractType().getName();
    name.consume_front("builtin.");
    os << name;
    return;
  }
  if (auto memref = dyn_cast<UnrankedMemRefType>(type)) {
    os << "memref<*x";
    printTypeTo(memref.getElementType(), os);
    if (Attribute space = memref.getMemorySpace()) {
      os << ", ";
      printAttrTo(space, os, false);
    }
    os << '>';
    return;
  }
  if (auto function = dyn_cast<FunctionType>(type)) {
    os << '(';
    printTypeList(function.getInputs(), os);
    os << ") -> ";
    printResultTypes(function.getResults(), os);
    return;
  }
  if (auto opaque = dyn_cast<OpaqueType>(type)) {
    printDialectSymbol(os, '!', opaque.getDialectNamespace().getValue(),
                       opaque.getTypeData());
    return;
  }

  // A dialect type: let the dialect write the body, then frame it.
  BodyBuffer body;
  {
    raw_string_ostream bodyString(body.text());
    BodyStream bodyStream(bodyString);
    DialectPrinter printer(bodyStream);
    type.getDialect().printType(type, printer);
  }
  printDialectSymbol(os, '!', type.getDialect().getNamespace(), body.text());
}

//===--- Attributes -------------------------------------------------------===//

void printLocationBody(LocationAttr loc, raw_ostream &os) {
  // Name locations nest through their children; iterate to close them.
  unsigned open = 0;
  while (true) {
    if (auto fileLoc = dyn_cast<FileLineColLoc>(loc)) {
      printEscapedString(fileLoc.getFilename().getValue(), os);
      os << ':' << fileLoc.getLine() << ':' << fileLoc.getColumn();
      break;
    }
    if (auto nameLoc = dyn_cast<NameLoc>(loc)) {
      printEscapedString(nameLoc.getName().getValue(), os);
      Location child = nameLoc.getChildLoc();
      if (isa<UnknownLoc>(LocationAttr(child)))
        break;
      os << '(';
      ++open;
      loc = child;
      continue;
    }
    if (isa<UnknownLoc>(loc)) {
      os << "unknown";
      break;
    }
    os << "<<UNKNOWN LOCATION>>";
    break;
  }
  for (; open; --open)
    os << ')';
}

void printLocationTo(LocationAttr loc, raw_ostream &os) {
  os << "loc(";
  printLocationBody(loc, os);
  os << ')';
}

/// The integer of an IntegerAttr of `type`, signed unless `type` is an
/// unsigned integer type.
void printIntegerValue(const APInt &value, Type type, raw_ostream &os) {
  bool isUnsigned = type.isUnsignedInteger();
  if (value.getBitWidth() <= 64) {
    if (isUnsigned)
      os << (unsigned long long)value.getZExtValue();
    else
      os << (long long)value.getSExtValue();
    return;
  }
  value.print(os, !isUnsigned);
}

void printNamedAttrEntry(const NamedAttribute &entry, raw_ostream &os) {
  printKeywordOrStringTo(entry.getNameStr(), os);
  if (isa<UnitAttr>(entry.getValue()))
    return;
  os << " = ";
  printAttrTo(entry.getValue(), os, false);
}

void printDictionaryBody(ArrayRef<NamedAttribute> entries, raw_ostream &os) {
  os << '{';
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i)
      os << ", ";
    printNamedAttrEntry(entries[i], os);
  }
  os << '}';
}

/// One element of a dense elements attribute, without its type.
void printDenseElement(Attribute element, raw_ostream &os) {
  printAttrTo(element, os, /*elideType=*/true);
}

void printDenseElements(DenseElementsAttr attr, raw_ostream &os) {
  os << "dense<";
  if (attr.isSplat()) {
    printDenseElement(attr.getSplatValue<Attribute>(), os);
    os << '>';
    return;
  }
  ArrayRef<int64_t> shape = attr.getType().getShape();
  int64_t count = attr.getNumElements();
  // Nested brackets, one level per dimension; at each element, the number
  // of trailing dimensions that start over is the number of brackets to
  // close and reopen.
  SmallVector<int64_t, 4> suffixProducts(shape.size(), 1);
  for (size_t i = shape.size(); i-- > 1;)
    suffixProducts[i - 1] = suffixProducts[i] * shape[i];
  for (size_t i = 0; i < shape.size(); ++i)
    os << '[';
  for (int64_t index = 0; index < count; ++index) {
    if (index) {
      unsigned restarted = 0;
      for (size_t d = shape.size(); d-- > 1;) {
        if (index % (suffixProducts[d - 1]) != 0)
          break;
        ++restarted;
      }
      for (unsigned i = 0; i < restarted; ++i)
        os << ']';
      os << ", ";
      for (unsigned i = 0; i < restarted; ++i)
        os << '[';
    }
    printDenseElement(attr.getValue(index), os);
  }
  for (size_t i = 0; i < shape.size(); ++i)
    os << ']';
  os << '>';
}

template <typename T>
void printDenseArrayValues(DenseArrayAttr attr, raw_ostream &os) {
  auto values = cast<detail::DenseArrayAttrImpl<T>>(Attribute(attr)).asArrayRef();
  for (size_t i = 0; i < values.size(); ++i) {
    os << (i ? ", " : ": ");
    if constexpr (std::is_same<T, bool>::value)
      os << (values[i] ? "true" : "false");
    else if constexpr (std::is_same<T, float>::value)
      APFloat(APFloat::IEEEsingle(), double(values[i])).print(os);
    else if constexpr (std::is_same<T, double>::value)
      APFloat(APFloat::IEEEdouble(), values[i]).print(os);
    else
      os << static_cast<long long>(values[i]);
  }
}

/// `array<i32: 1, 2>`, or `array<i32>` when empty.
void printDenseArray(DenseArrayAttr attr, raw_ostream &os) {
  Type elementType = attr.getElementType();
  os << "array<";
  printTypeTo(elementType, os);
  if (elementType.isSignlessInteger(1))
    printDenseArrayValues<bool>(attr, os);
  else if (elementType.isSignlessInteger(8))
    printDenseArrayValues<int8_t>(attr, os);
  else if (elementType.isSignlessInteger(16))
    printDenseArrayValues<int16_t>(attr, os);
  else if (elementType.isSignlessInteger(32))
    printDenseArrayValues<int32_t>(attr, os);
  else if (elementType.isSignlessInteger(64))
    printDenseArrayValues<int64_t>(attr, os);
  else if (elementType.isF32())
    printDenseArrayValues<float>(attr, os);
  else if (elementType.isF64())
    printDenseArrayValues<double>(attr, os);
  os << '>';
}

void printAttrTo(Attribute attr, raw_ostream &os, bool elideType) {
  if (!attr) {
    os << "<<NULL ATTRIBUTE>>";
    return;
  }
  if (auto boolAttr = dyn_cast<BoolAttr>(attr)) {
    os << (boolAttr.getValue() ? "true" : "false");
    return;
  }
  if (auto intAttr = dyn_cast<IntegerAttr>(attr)) {
    Type type = intAttr.getType();
    printIntegerValue(intAttr.getValue(), type, os);
    // An untyped literal reads back as i64, so i64 needs no suffix.
    if (elideType || type.isSignlessInteger(64))
      return;
    os << " : ";
    printTypeTo(type, os);
    return;
  }
  if (auto floatAttr = dyn_cast<FloatAttr>(attr)) {
    APFloat value = floatAttr.getValue();
    value.print(os);
    // A decimal literal reads back as f64; a hex bit pattern (infinities
    // and NaNs) would read back as an integer, so it always keeps its type.
    Type type = floatAttr.getType();
    if (elideType || (type.isF64() && value.isFinite()))
      return;
    os << " : ";
    printTypeTo(type, os);
    return;
  }
  if (auto stringAttr = dyn_cast<StringAttr>(attr)) {
    printEscapedString(stringAttr.getValue(), os);
    return;
  }
  if (isa<UnitAttr>(attr)) {
    os << "unit";
    return;
  }
  if (auto typeAttr = dyn_cast<TypeAttr>(attr)) {
    printTypeTo(typeAttr.getValue(), os);
    return;
  }
  if (auto array = dyn_cast<ArrayAttr>(attr)) {
    os << '[';
    ArrayRef<Attribute> elements = array.getValue();
    for (size_t i = 0; i < elements.size(); ++i) {
      if (i)
        os << ", ";
      printAttrTo(elements[i], os, false);
    }
    os << ']';
    return;
  }
  if (auto dict = dyn_cast<DictionaryAttr>(attr)) {
    printDictionaryBody(dict.getValue(), os);
    return;
  }
  if (auto dense = dyn_cast<DenseArrayAttr>(attr)) {
    printDenseArray(dense, os);
    return;
  }
  if (auto dense = dyn_cast<DenseElementsAttr>(attr)) {
    printDenseElements(dense, os);
    if (elideType)
      return;
    os << " : ";
    printTypeTo(dense.getType(), os);
    return;
  }
  if (auto strided = dyn_cast<StridedLayoutAttr>(attr)) {
    os << "strided<[";
    ArrayRef<int64_t> strides = strided.getStrides();
    for (size_t i = 0; i < strides.size(); ++i) {
      if (i)
        os << ", ";
      printDimension(strides[i], os);
    }
    os << ']';
    if (strided.getOffset() != 0) {
      os << ", offset: ";
      printDimension(strided.getOffset(), os);
    }
    os << '>';
    return;
  }
  if (auto map = dyn_cast<AffineMapAttr>(attr)) {
    os << "affine_map<";
    map.getValue().print(os);
    os << '>';
    return;
  }
  if (auto loc = dyn_cast<LocationAttr>(attr)) {
    printLocationTo(loc, os);
    return;
  }
  if (auto opaque = dyn_cast<OpaqueAttr>(attr)) {
    printDialectSymbol(os, '#', opaque.getDialectNamespace().getValue(),
                       opaque.getAttrData());
    return;
  }

  BodyBuffer body;
  {
    raw_string_ostream bodyString(body.text());
    BodyStream bodyStream(bodyString);
    DialectPrinter printer(bodyStream);
    attr.getDialect().printAttribute(attr, printer);
  }
  printDialectSymbol(os, '#', attr.getDialect().getNamespace(), body.text());
}

//===----------------------------------------------------------------------===//
// SSA names
//===----------------------------------------------------------------------===//

/// Pointer -> number, open addressing. Cleared between prints without giving
/// back its storage, so printing many ops allocates once.
class PointerNumberMap {
public:
  void clear() {
    if (size)
      std::fill(slots.begin(), slots.end(), Slot());
    size = 0;
  }

  void insert(const void *key, unsigned value) {
    if ((size + 1) * 2 > slots.size())
      grow();
    Slot &slot = find(key);
    if (!slot.key)
      ++size;
    slot.key = key;
    slot.value = value;
  }

  const unsigned *lookup(const void *key) const {
    if (slots.empty())
      return nullptr;
    const Slot &slot = const_cast<PointerNumberMap *>(this)->find(key);
    return slot.key ? &slot.value : nullptr;
  }

private:
  struct Slot {
    const void *key = nullptr;
    unsigned value = 0;
  };

  Slot &find(const void *key) {
    size_t mask = slots.size() - 1;
    size_t index = (reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull;
    index = (index >> 20) & mask;
    while (slots[index].key && slots[index].key != key)
      index = (index + 1) & mask;
    return slots[index];
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(old.empty() ? 64 : old.size() * 2, Slot());
    size = 0;
    for (const Slot &slot : old)
      if (slot.key)
        insert(slot.key, slot.value);
  }

  std::vector<Slot> slots;
  size_t size = 0;
};

/// Printed texts by the storage they were printed from: op after op prints
/// the same few types and names, which are then formatted only once. Cleared
/// per print, so it holds no more than the distinct keys of one print.
class PrintedTextCache {
public:
  void clear() {
    index.clear();
    spans.clear();
    text.clear();
  }

  /// Writes the text `printFn` writes for `key` (never null) to `os`.
  template <typename PrintFn>
  void print(const void *key, raw_ostream &os, PrintFn &&printFn) {
    if (const unsigned *position = index.lookup(key)) {
      const Span &span = spans[*position];
      os << StringRef(text.data() + span.offset, span.size);
      return;
    }
    printFirst(key, os, printFn);
  }

private:
  // Kept out of print() so that the usual case, a text already there, stays
  // small.
  template <typename PrintFn>
  [[gnu::noinline]] void printFirst(const void *key, raw_ostream &os, PrintFn &printFn) {
    size_t offset = text.size();
    {
      raw_string_ostream textStream(text);
      BodyStream buffered(textStream);
      printFn(buffered);
    }
    index.insert(key, unsigned(spans.size()));
    spans.push_back({offset, text.size() - offset});
    os << StringRef(text.data() + offset, text.size() - offset);
  }

  struct Span {
    size_t offset, size;
  };
  PointerNumberMap index; // key -> its span
  std::vector<Span> spans;
  std::string text;
};

class SSANameState {
public:
  /// Names every value and block `focus` can see, as a print of its whole
  /// enclosing scope would.
  void numberFor(Operation *focus);
  /// As numberFor, for the values of a block's ops and arguments.
  void numberForBlock(Block *block);

  void printValueName(Value value, raw_ostream &os) const;
  /// `%N` of an op's result group.
  void printResultGroupName(Operation *op, raw_ostream &os) const;
  void printBlockName(Block *block, raw_ostream &os) const;
  void shadowRegionArgs(Region &region, ValueRange names);

  void clear() {
    resultIds.clear();
    argIds.clear();
    blockIds.clear();
    shadowed.clear();
    focusChain.clear();
    nextValue = nextArg = 0;
  }

private:
  void numberOp(Operation *op, bool insideFocus);
  void numberDetachedBlock(Block *block);
  void numberRegion(Region &region, bool insideFocus);
  bool onFocusChain(Operation *op) const {
    for (Operation *chained : focusChain)
      if (chained == op)
        return true;
    return false;
  }
  void startScope(Operation *focusOp);

  PointerNumberMap resultIds; // Operation* -> number of its result group
  PointerNumberMap argIds;    // Block* -> number of its first argument
  PointerNumberMap blockIds;  // Block* -> number within its region
  std::vector<std::pair<const void *, Value>> shadowed;
  std::vector<Operation *> focusChain;
  Operation *focus = nullptr;
  unsigned nextValue = 0, nextArg = 0;
};

bool isIsolated(Operation *op) {
  return op->isRegistered() && op->hasTrait<OpTrait::IsolatedFromAbove>();
}

void SSANameState::startScope(Operation *focusOp) {
  clear();
  focus = focusOp;
  for (Operation *op = focusOp; op; op = op->getParentOp())
    focusChain.push_back(op);
}

void SSANameState::numberFor(Operation *op) {
  startScope(op);
  Operation *parent = op->getParentOp();
  if (!parent) {
    // A detached op is its own scope; one in a detached block shares the
    // block's, so that its operands have names.
    if (Block *block = op->getBlock())
      numberDetachedBlock(block);
    else
      numberOp(op, true);
    return;
  }
  // The nearest isolated ancestor fixes the numbering; inside it, only the
  // path to `op` and `op` itself need names of nested values.
  Operation *scope = parent;
  while (scope->getParentOp() && !isIsolated(scope))
    scope = scope->getParentOp();
  for (Region &region : scope->getRegions())
    numberRegion(region, false);
}

void SSANameState::numberForBlock(Block *block) {
  Operation *parent = block->getParentOp();
  if (parent) {
    numberFor(parent);
    return;
  }
  startScope(nullptr);
  numberDetachedBlock(block);
}

void SSANameState::numberDetachedBlock(Block *block) {
  blockIds.insert(block, 0);
  argIds.insert(block, 0);
  nextArg = block->getNumArguments();
  for (Operation &op : *block)
    numberOp(&op, true);
}

void SSANameState::numberOp(Operation *op, bool insideFocus) {
  if (op->getNumResults())
    resultIds.insert(op, nextValue++);
  if (!op->getNumRegions())
    return;
  insideFocus = insideFocus || op == focus;
  if (!isIsolated(op)) {
    for (Region &region : op->getRegions())
      numberRegion(region, insideFocus);
    return;
  }
  // Names restart inside; values beyond the focus need no names at all.
  if (!insideFocus && !onFocusChain(op))
    return;
  unsigned savedValue = nextValue, savedArg = nextArg;
  nextValue = nextArg = 0;
  for (Region &region : op->getRegions())
    numberRegion(region, insideFocus);
  nextValue = savedValue;
  nextArg = savedArg;
}

void SSANameState::numberRegion(Region &region, bool insideFocus) {
  unsigned blockNumber = 0;
  for (Block &block : region) {
    blockIds.insert(&block, blockNumber++);
    argIds.insert(&block, nextArg);
    nextArg += block.getNumArguments();
    for (Operation &op : block)
      numberOp(&op, insideFocus);
  }
}

void SSANameState::printValueName(Value value, raw_ostream &os) const {
  if (!value) {
    os << "<<NULL VALUE>>";
    return;
  }
  for (const auto &entry : shadowed)
    if (entry.first == value.getAsOpaquePointer()) {
      value = entry.second;
      break;
    }
  if (auto result = dyn_cast<OpResult>(value)) {
    Operation *owner = result.getOwner();
    const unsigned *id = resultIds.lookup(owner);
    if (!id) {
      os << "<<UNKNOWN SSA VALUE>>";
      return;
    }
    os << '%' << *id;
    if (owner->getNumResults() > 1)
      os << '#' << result.getResultNumber();
    return;
  }
  auto arg = cast<BlockArgument>(value);
  const unsigned *base = argIds.lookup(arg.getOwner());
  if (!base) {
    os << "<<UNKNOWN SSA VALUE>>";
    return;
  }
  os << "%arg" << (*base + arg.getArgNumber());
}

void SSANameState::printResultGroupName(Operation *op, raw_ostream &os) const {
  if (const unsigned *id = resultIds.lookup(op))
    os << '%' << *id;
  else
    os << "<<UNKNOWN SSA VALUE>>";
}

void SSANameState::printBlockName(Block *block, raw_ostream &os) const {
  if (const unsigned *id = block ? blockIds.lookup(block) : nullptr)
    os << "^bb" << *id;
  else
    os << "^<<UNKNOWN BLOCK>>";
}

void SSANameState::shadowRegionArgs(Region &region, ValueRange names) {
  if (region.empty())
    return;
  Block &entry = region.front();
  unsigned count = std::min<unsigned>(entry.getNumArguments(), names.size());
  for (unsigned i = 0; i < count; ++i)
    shadowed.emplace_back(entry.getArgument(i).getAsOpaquePointer(), names[i]);
}

/// What one print keeps besides the output: SSA names, and the texts of
/// types, attribute names and scalar attributes.
struct PrintState {
  SSANameState names;
  PrintedTextCache types;
  PrintedTextCache attrNames;
  PrintedTextCache scalars;

  void clearTexts() {
    types.clear();
    attrNames.clear();
    scalars.clear();
  }
};

/// Print state kept per thread, so that repeated prints reuse its storage.
/// A print started while another is running (a hook printing an op) gets a
/// fresh one. The texts start empty: a type or attribute of an earlier print
/// may be gone, and its storage reused for another.
class PrintStateLease {
public:
  PrintStateLease() {
    if (!inUse) {
      inUse = true;
      state = &cached();
      state->clearTexts();
      owned = true;
    } else {
      fresh = std::make_unique<PrintState>();
      state = fresh.get();
    }
  }
  ~PrintStateLease() {
    if (owned)
      inUse = false;
  }
  PrintState &get() { return *state; }
  SSANameState &names() { return state->names; }

private:
  static PrintState &cached() {
    static thread_local PrintState printState;
    return printState;
  }
  static thread_local bool inUse;
  PrintState *state = nullptr;
  std::unique_ptr<PrintState> fresh;
  bool owned = false;
};
thread_local bool PrintStateLease::inUse = false;

//===----------------------------------------------------------------------===//
// Operations
//===----------------------------------------------------------------------===//

class OperationPrinter final : public OpAsmPrinter {
public:
  OperationPrinter(raw_ostream &os, const OpPrintingFlags &flags,
                   PrintStateLease &lease, bool generic)
      : os(os), flags(flags), names(lease.names()), texts(lease.get()),
        generic(generic) {}

  raw_ostream &getStream() const override { return os; }
  void printType(Type type) override {
    if (!type)
      return printTypeTo(type, os);
    texts.types.print(type.getAsOpaquePointer(), os,
                      [&](raw_ostream &out) { printTypeTo(type, out); });
  }
  void printAttribute(Attribute attr) override;
  void printAttributeWithoutType(Attribute attr) override {
    printAttrTo(attr, os, true);
  }

  void printNewline() override {
    os << '\n';
    os.indent(indent);
  }
  void increaseIndent() override { indent += 2; }
  void decreaseIndent() override { indent = indent >= 2 ? indent - 2 : 0; }

  void printOptionalLocationSpecifier(Location loc) override {
    if (!flags.shouldPrintDebugInfo())
      return;
    os << ' ';
    printLocationTo(loc, os);
  }

  void printOperand(Value value) override { names.printValueName(value, os); }
  void printOperand(Value value, raw_ostream &out) override {
    names.printValueName(value, out);
  }

  void printRegionArgument(BlockArgument arg, ArrayRef<NamedAttribute> argAttrs,
                           bool omitType) override {
    printOperand(arg);
    if (!omitType) {
      os << ": ";
      printType(arg.getType());
    }
    printOptionalAttrDict(argAttrs, {});
    printOptionalLocationSpecifier(arg.getLoc());
  }

  void printSuccessor(Block *successor) override {
    names.printBlockName(successor, os);
  }
  void printSuccessorAndUseList(Block *successor, ValueRange operands) override {
    printSuccessor(successor);
    if (operands.empty())
      return;
    os << '(';
    printOperands(operands);
    os << " : ";
    for (size_t i = 0; i < operands.size(); ++i) {
      if (i)
        os << ", ";
      printType(operands[i].getType());
    }
    os << ')';
  }

  void printOptionalAttrDict(ArrayRef<NamedAttribute> attrs,
                             ArrayRef<StringRef> elidedAttrs) override {
    printAttrDictImpl(attrs, elidedAttrs, false);
  }
  void printOptionalAttrDictWithKeyword(ArrayRef<NamedAttribute> attrs,
                                        ArrayRef<StringRef> elidedAttrs) override {
    printAttrDictImpl(attrs, elidedAttrs, true);
  }

  void printCustomOrGenericOp(Operation *op) override;
  void printGenericOp(Operation *op, bool printOpName) override;
  void printRegion(Region &region, bool printEntryBlockArgs,
                   bool printBlockTerminators, bool printEmptyBlock) override;
  void shadowRegionArgs(Region &region, ValueRange namesToUse) override {
    names.shadowRegionArgs(region, namesToUse);
  }
  const OpPrintingFlags &getPrintingFlags() const override { return flags; }

  /// The whole op: result names, body and location.
  void printOperation(Operation *op);
  /// A block's label (when asked) and its ops, at the current indentation.
  void printBlock(Block &block, bool printLabel, bool printTerminator);

private:
  void printNamedAttr(const NamedAttribute &attr);
  void printAttrDictImpl(ArrayRef<NamedAttribute> attrs,
                         ArrayRef<StringRef> elided, bool withKeyword);

  raw_ostream &os;
  const OpPrintingFlags &flags;
  SSANameState &names;
  PrintState &texts;
  /// Every op prints generically (on request, or the root failed to verify).
  bool generic;
  unsigned indent = 0;
};

void OperationPrinter::printAttribute(Attribute attr) {
  // Integers and floats, the usual values of op attributes, repeat from op
  // to op; other kinds may be large and are printed where they occur.
  if (!isa_and_present<IntegerAttr, FloatAttr>(attr))
    return printAttrTo(attr, os, false);
  texts.scalars.print(attr.getAsOpaquePointer(), os,
                      [&](raw_ostream &out) { printAttrTo(attr, out, false); });
}

/// As printNamedAttrEntry, through the printer's text caches.
void OperationPrinter::printNamedAttr(const NamedAttribute &attr) {
  StringAttr name = attr.getName();
  texts.attrNames.print(name.getAsOpaquePointer(), os, [&](raw_ostream &out) {
    printKeywordOrStringTo(name.getValue(), out);
  });
  if (isa<UnitAttr>(attr.getValue()))
    return;
  os << " = ";
  printAttribute(attr.getValue());
}

void OperationPrinter::printAttrDictImpl(ArrayRef<NamedAttribute> attrs,
                                         ArrayRef<StringRef> elided,
                                         bool withKeyword) {
  auto isElided = [&](const NamedAttribute &attr) {
    if (elided.empty())
      return false;
    StringRef name = attr.getNameStr();
    for (StringRef e : elided)
      if (e == name)
        return true;
    return false;
  };
  // The braces open at the first entry left, so nothing prints without one.
  bool first = true;
  for (const NamedAttribute &attr : attrs) {
    if (isElided(attr))
      continue;
    if (!first)
      os << ", ";
    else if (withKeyword)
      os << " attributes {";
    else
      os << " {";
    first = false;
    printNamedAttr(attr);
  }
  if (!first)
    os << '}';
}

void OperationPrinter::printOperation(Operation *op) {
  if (unsigned numResults = op->getNumResults()) {
    names.printResultGroupName(op, os);
    if (numResults > 1)
      os << ':' << numResults;
    os << " = ";
  }
  printCustomOrGenericOp(op);
  printOptionalLocationSpecifier(op->getLoc());
}

/// A null operand (left by C++ code, refused by the verifier) has no value
/// or type a custom form could write; the generic form marks it.
static bool hasNullOperand(Operation *op) {
  for (Value operand : op->getOperands())
    if (!operand)
      return true;
  return false;
}

void OperationPrinter::printCustomOrGenericOp(Operation *op) {
  if (!generic && !hasNullOperand(op)) {
    if (op->isRegistered()) {
      op->getName().printAssembly(op, *this, "");
      return;
    }
    if (Dialect *dialect = op->getDialect())
      if (auto printFn = dialect->getOperationPrinter(op)) {
        (*printFn)(op, *this);
        return;
      }
  }
  printGenericOp(op, true);
}

void OperationPrinter::printGenericOp(Operation *op, bool printOpName) {
  if (printOpName)
    printEscapedString(op->getName().getStringRef(), os);
  os << '(';
  printOperands(op->getOperands());
  os << ')';
  if (unsigned numSuccessors = op->getNumSuccessors()) {
    os << " [";
    for (unsigned i = 0; i < numSuccessors; ++i) {
      if (i)
        os << ", ";
      printSuccessor(op->getSuccessor(i));
    }
    os << ']';
  }
  if (Attribute props = op->getPropertiesAsAttribute()) {
    auto dict = dyn_cast<DictionaryAttr>(props);
    if (!dict || !dict.empty()) {
      os << " <";
      printAttribute(props);
      os << '>';
    }
  }
  if (unsigned numRegions = op->getNumRegions()) {
    os << " (";
    for (unsigned i = 0; i < numRegions; ++i) {
      if (i)
        os << ", ";
      printRegion(op->getRegion(i), /*printEntryBlockArgs=*/true,
                  /*printBlockTerminators=*/true, /*printEmptyBlock=*/true);
    }
    os << ')';
  }
  printOptionalAttrDict(op->getDiscardableAttrs(), {});
  // The operand types one by one: a null operand has none to ask for.
  os << " : (";
  OperandRange operands = op->getOperands();
  for (size_t i = 0, e = operands.size(); i < e; ++i) {
    if (i)
      os << ", ";
    printType(operands[i] ? operands[i].getType() : Type());
  }
  os << ") ";
  printArrowTypeList(op->getResultTypes());
}

void OperationPrinter::printRegion(Region &region, bool printEntryBlockArgs,
                                   bool printBlockTerminators,
                                   bool printEmptyBlock) {
  os << '{';
  bool entry = true;
  for (Block &block : region) {
    // An entry block that is branched to (invalid, but printable under
    // --no-verify) keeps its label, so that the branches read back.
    bool label = !entry ||
                 (printEntryBlockArgs && block.getNumArguments() != 0) ||
                 (printEmptyBlock && block.empty()) ||
                 !block.hasNoPredecessors();
    printBlock(block, label, printBlockTerminators);
    entry = false;
  }
  os << '\n';
  os.indent(indent);
  os << '}';
}

void OperationPrinter::printBlock(Block &block, bool printLabel,
                                  bool printTerminator) {
  if (printLabel) {
    os << '\n';
    os.indent(indent);
    names.printBlockName(&block, os);
    if (unsigned numArgs = block.getNumArguments()) {
      os << '(';
      for (unsigned i = 0; i < numArgs; ++i) {
        if (i)
          os << ", ";
        printRegionArgument(block.getArgument(i), {}, false);
      }
      os << ')';
    }
    os << ':';
  }
  indent += 2;
  for (Operation &op : block) {
    if (!printTerminator && &op == &block.back() && op.isRegistered() &&
        op.hasTrait<OpTrait::IsTerminator>())
      continue;
    os << '\n';
    os.indent(indent);
    printOperation(&op);
  }
  indent -= 2;
}

/// Verification for the printer's own purposes: silent, and never nested
/// (a diagnostic printing an op must not verify again). The silence is this
/// thread's own: other threads keep reporting to the context's handlers.
bool verifiesSilently(Operation *op) {
  static thread_local bool verifying = false;
  if (verifying)
    return false;
  verifying = true;
  ScopedDiagnosticSuppression silence(op->getContext());
  bool ok = succeeded(verify(op));
  verifying = false;
  return ok;
}

} // namespace

//===----------------------------------------------------------------------===//
// Public entry points
//===----------------------------------------------------------------------===//

void AsmPrinter::printFloat(const APFloat &value) { value.print(getStream()); }

void AsmPrinter::printKeywordOrString(StringRef keyword) {
  printKeywordOrStringTo(keyword, getStream());
}

void AsmPrinter::printString(StringRef text) {
  printEscapedString(text, getStream());
}

void AsmPrinter::printSymbolName(StringRef name) {
  raw_ostream &os = getStream();
  os << '@';
  printKeywordOrStringTo(name, os);
}

void AsmPrinter::printDimensionList(ArrayRef<int64_t> shape) {
  raw_ostream &os = getStream();
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i)
      os << 'x';
    printDimension(shape[i], os);
  }
}

void OpAsmPrinter::printFunctionalType(Operation *op) {
  printFunctionalType(op->getOperandTypes(), op->getResultTypes());
}

void printDynamicIndexList(OpAsmPrinter &printer, Operation *,
                           ValueRange values, ArrayRef<int64_t> staticValues,
                           ArrayRef<bool> scalables) {
  raw_ostream &os = printer.getStream();
  os << '[';
  size_t nextValue = 0;
  for (size_t i = 0; i < staticValues.size(); ++i) {
    if (i)
      os << ", ";
    bool scalable = i < scalables.size() && scalables[i];
    if (scalable)
      os << '[';
    if (staticValues[i] != kDynamic)
      os << staticValues[i];
    else if (nextValue < values.size())
      printer.printOperand(values[nextValue++]);
    else
      os << '?';
    if (scalable)
      os << ']';
  }
  os << ']';
}

void Type::print(raw_ostream &os) const { printTypeTo(*this, os); }
void Type::dump() const {
  print(kesto::errs());
  kesto::errs() << "\n";
}

void Attribute::print(raw_ostream &os) const { printAttrTo(*this, os, false); }
void Attribute::dump() const {
  print(kesto::errs());
  kesto::errs() << "\n";
}

void Location::print(raw_ostream &os) const { printLocationTo(*this, os); }
void Location::dump() const {
  print(kesto::errs());
  kesto::errs() << "\n";
}


void Operation::print(raw_ostream &os) { print(os, OpPrintingFlags()); }

void Operation::print(raw_ostream &os, const OpPrintingFlags &flags) {
  // Printing makes many small writes; an unbuffered stream would take each
  // one by itself.
  if (!os.isBuffered()) {
    kesto::raw_buffering_ostream buffered(os);
    print(buffered, flags);
    return;
  }
  PrintStateLease lease;
  SSANameState &names = lease.names();
  names.numberFor(this);
  bool generic = flags.shouldPrintGenericOpForm() ||
                 (!flags.shouldAssumeVerified() && !verifiesSilently(this));
  OperationPrinter printer(os, flags, lease, generic);
  printer.printOperation(this);
}

void Operation::dump() {
  print(kesto::errs());
  kesto::errs() << "\n";
}

void Value::print(raw_ostream &os) const {
  if (!impl) {
    os << "<<NULL VALUE>>";
    return;
  }
  if (Operation *op = getDefiningOp()) {
    op->print(os);
    return;
  }
  auto arg = cast<BlockArgument>(*this);
  os << "<block argument> of type '";
  printTypeTo(getType(), os);
  os << "' at index: " << arg.getArgNumber();
}

void Value::printAsOperand(raw_ostream &os) const {
  if (!impl) {
    os << "<<NULL VALUE>>";
    return;
  }
  PrintStateLease lease;
  SSANameState &names = lease.names();
  if (Operation *op = getDefiningOp())
    names.numberFor(op);
  else if (Block *block = cast<BlockArgument>(*this).getOwner())
    names.numberForBlock(block);
  names.printValueName(*this, os);
}

void Value::dump() const {
  print(kesto::errs());
  kesto::errs() << "\n";
}

void Block::print(raw_ostream &os) {
  PrintStateLease lease;
  SSANameState &names = lease.names();
  names.numberForBlock(this);
  OpPrintingFlags flags;
  OperationPrinter printer(os, flags, lease, /*generic=*/false);
  printer.printBlock(*this, /*printLabel=*/true, /*printTerminator=*/true);
  os << "\n";
}

void Block::printAsOperand(raw_ostream &os) {
  PrintStateLease lease;
  SSANameState &names = lease.names();
  names.numberForBlock(this);
  names.printBlockName(this, os);
}

} // namespace pelmo
