//===- OperationParser.cpp - Ops, regions, blocks and SSA values ----------===//
//
// Ops are read in generic form (`"ns.op"(...) ... : (...) -> (...)`) or
// through their registered custom parser. SSA names are scoped by region: a
// name is visible in its region and the regions nested in it, except inside
// the regions of an op isolated from above, which start afresh (as the
// printer numbers them). A use before the definition gets a placeholder
// value that the definition replaces; a placeholder still unresolved when
// its isolated op (or the input) ends is an error.
//
//===----------------------------------------------------------------------===//

#include "AsmParserImpl.h"
#include "NameTable.h"

#include "pelmo/IR/Block.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/NestingLimits.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Region.h"
#include "pelmo/Parser/Parser.h"

#include "kesto/Hashing.h"
#include "kesto/MathExtras.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

using namespace pelmo;
using namespace pelmo::detail;

/// Readies a region that failed to parse (or whose op did) for destruction.
/// A forward reference made outside it may have been resolved to a value
/// defined inside, so the uses of its values go as well as its own.
static void abandonRegion(Region &region) {
  region.dropAllReferences();
  for (Block &block : region)
    block.dropAllDefinedValueUses();
}

namespace {

using UnresolvedOperand = OpAsmParser::UnresolvedOperand;
using Argument = OpAsmParser::Argument;

/// Where a placeholder value was first used, and the result number it
/// stands for.
struct ForwardRef {
  SMLoc loc;
  unsigned number;
};

/// `%name` or `%name:N` before the `=` of an op.
struct ResultRecord {
  StringRef name;
  unsigned count;
  SMLoc loc;
};

class OperationParser : public Parser {
public:
  explicit OperationParser(ParserState &state) : Parser(state) {}
  ~OperationParser();

  /// The whole input: alias definitions and ops appended to `block`.
  ParseResult parseTopLevel(Block *block);

  /// Drops the uses still held by placeholders and unattached blocks so
  /// that the IR built so far can be destroyed (after a failure).
  void discardPlaceholders();

  //===--------------------------------------------------------------------===//
  // Ops
  //===--------------------------------------------------------------------===//

  ParseResult parseOperation(Block *block);
  Operation *parseGenericOperation(SMLoc opLoc);
  Operation *parseCustomOperation(SMLoc opLoc,
                                  ArrayRef<ResultRecord> resultIDs);
  /// After an op with regions was created: forward references made inside
  /// it cannot be resolved later when it is isolated from above.
  ParseResult checkIsolatedForwardRefs(Operation *op, SMLoc opStart);
  OperationName lookupOperationName(StringRef name);

  //===--------------------------------------------------------------------===//
  // Regions and blocks
  //===--------------------------------------------------------------------===//

  ParseResult parseRegion(Region &region, ArrayRef<Argument> entryArguments,
                          bool enableNameShadowing);
  ParseResult parseRegionBody(Region &region, ArrayRef<Argument> entryArguments,
                              bool enableNameShadowing);
  ParseResult parseBlockLabel(Region &region, Block *&block);
  /// The block `name` of the current region (made on first reference).
  Block *getBlockNamed(StringRef name, SMLoc loc);
  ParseResult parseSuccessor(Block *&dest);

  //===--------------------------------------------------------------------===//
  // SSA values
  //===--------------------------------------------------------------------===//

  ParseResult parseSSAUse(UnresolvedOperand &result, bool allowResultNumber);
  /// The value of `use`, checked to have `type`; a placeholder when it is
  /// not defined yet.
  Value resolveSSAUse(const UnresolvedOperand &use, Type type);
  /// Binds `name` (defined at `loc`) to `values`, resolving placeholders.
  ParseResult defineValues(StringRef name, SMLoc loc, ArrayRef<Value> values,
                           bool allowShadowing = false);

  void pushScope() {
    valueScopes.emplace_back();
    blockScopes.emplace_back();
  }
  ParseResult popScope();

  /// Names the op whose regions are about to be parsed, for as long as its
  /// parser runs; nested ops name themselves in turn.
  class RegionOwnerScope {
  public:
    RegionOwnerScope(OperationParser &parser, OperationName owner)
        : parser(parser), saved(parser.regionOwner) {
      parser.regionOwner = owner;
    }
    ~RegionOwnerScope() { parser.regionOwner = saved; }

  private:
    OperationParser &parser;
    OperationName saved;
  };

private:
  /// The values bound to one name: by result number once defined, the
  /// placeholders in the order of their first use before. Nearly every name
  /// has one value, held inline; this keeps an entry at 32 bytes, which
  /// matters with one entry per op of a large function.
  class ValueList {
  public:
    ValueList() = default;
    ValueList(ValueList &&other) noexcept { *this = std::move(other); }
    ValueList &operator=(ValueList &&other) noexcept {
      if (this != &other) {
        clear();
        std::swap(storage, other.storage);
        std::swap(count, other.count);
      }
      return *this;
    }
    ~ValueList() { clear(); }

    size_t size() const { return count; }
    Value &operator[](size_t i) { return data()[i]; }
    /// Grows to `n` values, the new ones null. Several values are held in
    /// an array of the next power of two, so that appending one at a time
    /// costs linear time.
    void resize(size_t n) {
      if (n <= count)
        return;
      if (n > 1 && n > capacity()) {
        Value *grown = new Value[kesto::PowerOf2Ceil(n)];
        std::copy(data(), data() + count, grown);
        if (count > 1)
          delete[] storage.many;
        storage.many = grown;
      } else if (n == 1) {
        storage.single = Value();
      }
      count = uint32_t(n);
    }
    void push_back(Value value) {
      resize(count + 1);
      data()[count - 1] = value;
    }
    void assign(const Value *begin, const Value *end) {
      clear();
      resize(size_t(end - begin));
      std::copy(begin, end, data());
    }
    void clear() {
      if (count > 1)
        delete[] storage.many;
      storage.single = Value();
      count = 0;
    }

  private:
    Value *data() { return count > 1 ? storage.many : &storage.single; }
    size_t capacity() const { return count > 1 ? kesto::PowerOf2Ceil(count) : count; }
    union Storage {
      Storage() : single() {}
      Value single;
      Value *many;
    } storage;
    uint32_t count = 0;
  };

  struct ValueEntry {
    ValueList values; // by result number; null until referenced
    SMLoc loc;        // definition, or first forward use
    unsigned scope = 0;
    bool defined = false;
  };
  struct ValueScope {
    SmallVector<StringRef, 8> names;
    /// Entries of enclosing scopes hidden by region arguments.
    SmallVector<std::pair<StringRef, ValueEntry>, 1> shadowed;
  };
  struct BlockEntry {
    Block *block;
    SMLoc loc;
    bool defined;
  };
  using BlockScope = std::unordered_map<StringRef, BlockEntry, StringRefHash>;

  Value createPlaceholder(Type type, SMLoc loc, unsigned number);
  void replacePlaceholder(Value placeholder, Value value);

  /// Name -> index into `entries`; freed entries are reused. A deque never
  /// moves its elements, so growing it needs no second copy of the entries.
  NameTable valueNames{'%'};
  std::deque<ValueEntry> entries;
  std::vector<uint32_t> freeEntries;

  ValueEntry *findEntry(StringRef name) {
    uint32_t index = valueNames.lookup(name);
    return index == NameTable::kNotFound ? nullptr : &entries[index];
  }
  /// The entry of `name` as seen from the current region. One from outside
  /// the isolated op being parsed is set aside until the op's region ends,
  /// so that the name can be bound afresh inside.
  ValueEntry *findVisibleEntry(StringRef name) {
    ValueEntry *entry = findEntry(name);
    if (!entry || entry->scope >= isolationBarrier)
      return entry;
    valueScopes[isolationBarrier].shadowed.push_back({name, std::move(*entry)});
    eraseEntry(name);
    return nullptr;
  }
  ValueEntry &addEntry(StringRef name, ValueEntry entry) {
    uint32_t index;
    if (!freeEntries.empty()) {
      index = freeEntries.back();
      freeEntries.pop_back();
      entries[index] = std::move(entry);
    } else {
      index = uint32_t(entries.size());
      entries.push_back(std::move(entry));
    }
    valueNames.set(name, index);
    return entries[index];
  }
  void eraseEntry(StringRef name) {
    uint32_t index = valueNames.lookup(name);
    if (index == NameTable::kNotFound)
      return;
    entries[index].values.clear();
    freeEntries.push_back(index);
    valueNames.erase(name);
  }
  // A deque: scopes hold move-only entries, which a vector would copy.
  std::deque<ValueScope> valueScopes;
  /// The first scope of the innermost region of an op isolated from above
  /// (0 for the top level): names of scopes below it are not visible.
  unsigned isolationBarrier = 0;
  /// The op whose parser is running, which owns the regions it parses.
  OperationName regionOwner = OperationName::getFromOpaquePointer(nullptr);
  std::vector<BlockScope> blockScopes;
  /// Placeholder values and their references.
  std::unordered_map<void *, ForwardRef> forwardRefs;
  /// The placeholder of a result number of a name not defined yet, by the
  /// name's first placeholder and the number. Only numbers written have a
  /// slot: memory follows the references, not the numbers they name.
  using ForwardKey = std::pair<const void *, unsigned>;
  struct ForwardKeyHash {
    size_t operator()(const ForwardKey &key) const { return kesto::hash_value(key); }
  };
  std::unordered_map<ForwardKey, Value, ForwardKeyHash> forwardByNumber;
  /// Blocks referenced but not (yet) placed in a region.
  std::vector<std::unique_ptr<Block>> unplacedBlocks;

  /// Op name text -> index into `opNames`; looked up once per op.
  NameTable opNameCache;
  std::vector<OperationName> opNames;
  std::unordered_map<void *, OperationName::ParseAssemblyFn> parseFnCache;
};

//===----------------------------------------------------------------------===//
// The op parser handed to custom parse hooks
//===----------------------------------------------------------------------===//

class CustomOpAsmParser : public AsmParserImpl<OpAsmParser> {
public:
  CustomOpAsmParser(SMLoc nameLoc, ArrayRef<ResultRecord> resultIDs,
                    OperationParser &opParser)
      : AsmParserImpl<OpAsmParser>(nameLoc, opParser), resultIDs(resultIDs),
        opParser(opParser) {}

  size_t getNumResults() const override {
    size_t count = 0;
    for (const ResultRecord &record : resultIDs)
      count += record.count;
    return count;
  }

  // The op's own attribute dictionary. Its syntax places the operands, so a
  // segment-size entry there would re-cut them: only the generic form takes one.
  ParseResult parseOptionalAttrDict(NamedAttrList &result) override {
    return parseOpAttrDict(result, [&] { return AsmParserImpl::parseOptionalAttrDict(result); });
  }
  ParseResult parseOptionalAttrDictWithKeyword(NamedAttrList &result) override {
    return parseOpAttrDict(
        result, [&] { return AsmParserImpl::parseOptionalAttrDictWithKeyword(result); });
  }
  ParseResult parseOpAttrDict(NamedAttrList &result, function_ref<ParseResult()> parseDict) {
    SMLoc loc = getCurrentLocation();
    size_t before = result.size();
    if (failed(parseDict()))
      return failure();
    for (const NamedAttribute &entry : result.getAttrs().drop_front(before))
      if (entry.getNameStr() == "operandSegmentSizes")
        return emitError(loc, "'operandSegmentSizes' is given by the custom form's "
                              "operands and may only be written in the generic form");
    return success();
  }

  ParseResult parseOperand(UnresolvedOperand &result,
                           bool allowResultNumber) override {
    return opParser.parseSSAUse(result, allowResultNumber);
  }
  /// Whether a value name starts here, well-formed or not (`%x#` is there
  /// but malformed, and so is an error rather than absent).
  bool atValueName() const {
    const Token &tok = opParser.getToken();
    return tok.is(Token::percent_identifier) ||
           (tok.is(Token::error) && tok.getSpelling().starts_with("%"));
  }

  OptionalParseResult parseOptionalOperand(UnresolvedOperand &result,
                                           bool allowResultNumber) override {
    if (!atValueName())
      return std::nullopt;
    return parseOperand(result, allowResultNumber);
  }
  ParseResult parseOperandList(SmallVectorImpl<UnresolvedOperand> &result,
                               Delimiter delimiter, bool allowResultNumber,
                               int requiredOperandCount) override {
    SMLoc startLoc = opParser.getCurrentLoc();
    size_t startSize = result.size();
    auto parseOne = [&]() -> ParseResult {
      UnresolvedOperand operand;
      if (failed(parseOperand(operand, allowResultNumber)))
        return failure();
      result.push_back(operand);
      return success();
    };
    if (delimiter == Delimiter::None) {
      // A plain list may be empty: it then ends where no value name starts.
      if (atValueName() &&
          failed(opParser.parseCommaSeparatedList(Delimiter::None, parseOne)))
        return failure();
    } else if (failed(opParser.parseCommaSeparatedList(delimiter, parseOne))) {
      return failure();
    }
    if (requiredOperandCount >= 0 &&
        result.size() - startSize != size_t(requiredOperandCount))
      return emitError(startLoc, "expected " + Twine(requiredOperandCount) +
                                     " operands");
    return success();
  }

  ParseResult resolveOperand(const UnresolvedOperand &operand, Type type,
                             SmallVectorImpl<Value> &result) override {
    Value value = opParser.resolveSSAUse(operand, type);
    if (!value)
      return failure();
    result.push_back(value);
    return success();
  }

  ParseResult parseArgument(Argument &result, bool allowType,
                            bool allowAttrs) override {
    if (failed(parseOperand(result.ssaName, /*allowResultNumber=*/false)))
      return failure();
    if (allowType && failed(parseColonType(result.type)))
      return failure();
    if (allowAttrs) {
      NamedAttrList attrs;
      // An argument's attributes are not the op's: any name may appear.
      if (failed(AsmParserImpl::parseOptionalAttrDict(attrs)))
        return failure();
      if (!attrs.empty())
        result.attrs = attrs.getDictionary(getContext());
      if (failed(parseOptionalLocationSpecifier(result.sourceLoc)))
        return failure();
    }
    return success();
  }
  OptionalParseResult parseOptionalArgument(Argument &result, bool allowType,
                                            bool allowAttrs) override {
    if (!atValueName())
      return std::nullopt;
    return parseArgument(result, allowType, allowAttrs);
  }
  ParseResult parseArgumentList(SmallVectorImpl<Argument> &result,
                                Delimiter delimiter, bool allowType,
                                bool allowAttrs) override {
    auto parseOne = [&]() -> ParseResult {
      Argument argument;
      if (failed(parseArgument(argument, allowType, allowAttrs)))
        return failure();
      result.push_back(argument);
      return success();
    };
    if (delimiter == Delimiter::None && !atValueName())
      return success();
    return opParser.parseCommaSeparatedList(delimiter, parseOne);
  }

  ParseResult parseRegion(Region &region, ArrayRef<Argument> arguments,
                          bool enableNameShadowing) override {
    return opParser.parseRegion(region, arguments, enableNameShadowing);
  }
  OptionalParseResult parseOptionalRegion(Region &region,
                                          ArrayRef<Argument> arguments,
                                          bool enableNameShadowing) override {
    if (opParser.getToken().isNot(Token::l_brace))
      return std::nullopt;
    return parseRegion(region, arguments, enableNameShadowing);
  }
  OptionalParseResult parseOptionalRegion(std::unique_ptr<Region> &region,
                                          ArrayRef<Argument> arguments,
                                          bool enableNameShadowing) override {
    if (opParser.getToken().isNot(Token::l_brace))
      return std::nullopt;
    auto newRegion = std::make_unique<Region>();
    if (failed(parseRegion(*newRegion, arguments, enableNameShadowing))) {
      abandonRegion(*newRegion);
      return failure();
    }
    region = std::move(newRegion);
    return success();
  }

  ParseResult parseSuccessor(Block *&dest) override {
    return opParser.parseSuccessor(dest);
  }
  OptionalParseResult parseOptionalSuccessor(Block *&dest) override {
    if (opParser.getToken().isNot(Token::caret_identifier))
      return std::nullopt;
    return parseSuccessor(dest);
  }

  ParseResult parseSymbolName(StringAttr &result) override {
    if (succeeded(parseOptionalSymbolName(result)))
      return success();
    return opParser.emitWrongTokenError(
        "expected valid '@'-identifier for symbol name");
  }
  using OpAsmParser::parseSymbolName;
  ParseResult parseOptionalSymbolName(StringAttr &result) override {
    const Token &tok = opParser.getToken();
    if (tok.isNot(Token::at_identifier))
      return failure();
    result = StringAttr::get(getContext(), tok.getSymbolReference());
    opParser.consumeToken();
    return success();
  }
  using OpAsmParser::parseOptionalSymbolName;

private:
  ArrayRef<ResultRecord> resultIDs;
  OperationParser &opParser;
};

} // namespace

//===----------------------------------------------------------------------===//
// SSA values
//===----------------------------------------------------------------------===//

OperationParser::~OperationParser() { discardPlaceholders(); }

void OperationParser::discardPlaceholders() {
  for (auto &entry : forwardRefs) {
    Value placeholder =
        Value::getFromOpaquePointer(static_cast<const void *>(entry.first));
    Operation *op = placeholder.getDefiningOp();
    op->dropAllDefinedValueUses();
    op->destroy();
  }
  forwardRefs.clear();
  forwardByNumber.clear();
  for (auto &block : unplacedBlocks)
    block->dropAllReferences();
  unplacedBlocks.clear();
}

Value OperationParser::createPlaceholder(Type type, SMLoc loc,
                                         unsigned number) {
  // An op in no block with one result of the used type; never printed.
  OperationState state(getEncodedSourceLocation(loc),
                       lookupOperationName("builtin.unresolved_value"));
  state.addTypes(type);
  Operation *op = Operation::create(state);
  Value value = op->getResult(0);
  forwardRefs.emplace(value.getAsOpaquePointer(), ForwardRef{loc, number});
  return value;
}

void OperationParser::replacePlaceholder(Value placeholder, Value value) {
  placeholder.replaceAllUsesWith(value);
  forwardRefs.erase(placeholder.getAsOpaquePointer());
  placeholder.getDefiningOp()->destroy();
}

ParseResult OperationParser::parseSSAUse(UnresolvedOperand &result,
                                         bool allowResultNumber) {
  const Token &tok = getToken();
  if (tok.isNot(Token::percent_identifier))
    return emitWrongTokenError("expected SSA operand");
  result.location = getCurrentLoc();
  result.name = tok.getSSAName();
  result.number = 0;
  if (result.name.size() != tok.getSpelling().size()) { // `%name#N`
    if (!allowResultNumber)
      return emitError("result number not allowed in argument list");
    std::optional<unsigned> number = tok.getSSAResultNumber();
    if (!number)
      return emitError("invalid SSA value result number");
    result.number = *number;
  }
  consumeToken();
  return success();
}

Value OperationParser::resolveSSAUse(const UnresolvedOperand &use, Type type) {
  if (!type) {
    emitError(use.location, "missing type for SSA value '" + use.name + "'");
    return Value();
  }
  ValueEntry *found = findVisibleEntry(use.name);
  Value known;
  if (found && found->defined) {
    if (use.number >= found->values.size()) {
      emitError(use.location, "reference to invalid result number");
      return Value();
    }
    known = found->values[use.number];
  } else if (found) {
    auto it = forwardByNumber.find({found->values[0].getAsOpaquePointer(), use.number});
    if (it != forwardByNumber.end())
      known = it->second;
  }
  if (known) {
    if (known.getType() == type)
      return known;
    InFlightDiagnostic diag = emitError(use.location, "use of value '");
    diag << use.name << "' expects different type than prior uses: " << type
         << " vs " << known.getType();
    diag.attachNote(getEncodedSourceLocation(found->loc))
        << (found->defined ? "value defined here" : "prior use here");
    return Value();
  }
  // Bound the result number: an op with that many results is not in the
  // text anyway.
  if (use.number >= (1u << 16)) {
    emitError(use.location, "reference to invalid result number");
    return Value();
  }
  if (!found) {
    // First forward use: the name belongs to the current region until it is
    // defined (or handed to the enclosing one when the region ends).
    ValueEntry entry;
    entry.loc = use.location;
    entry.scope = unsigned(valueScopes.size() - 1);
    found = &addEntry(use.name, std::move(entry));
    valueScopes.back().names.push_back(use.name);
  }
  ValueEntry &entry = *found;
  Value placeholder = createPlaceholder(type, use.location, use.number);
  entry.values.push_back(placeholder);
  forwardByNumber.emplace(ForwardKey{entry.values[0].getAsOpaquePointer(), use.number},
                          placeholder);
  return placeholder;
}

ParseResult OperationParser::defineValues(StringRef name, SMLoc loc,
                                          ArrayRef<Value> newValues,
                                          bool allowShadowing) {
  unsigned currentScope = unsigned(valueScopes.size() - 1);
  ValueEntry *found = findVisibleEntry(name);
  if (found && found->defined) {
    if (!allowShadowing || found->scope == currentScope) {
      InFlightDiagnostic diag =
          emitError(loc, "redefinition of SSA value '" + name + "'");
      diag.attachNote(getEncodedSourceLocation(found->loc))
          << "previously defined here";
      return failure();
    }
    valueScopes.back().shadowed.push_back({name, std::move(*found)});
    eraseEntry(name);
    found = nullptr;
  }
  if (!found) {
    found = &addEntry(name, ValueEntry());
    valueScopes.back().names.push_back(name);
  } else {
    // Resolve the forward references made so far, in the order of use.
    ValueEntry &entry = *found;
    for (size_t i = 0; i < entry.values.size(); ++i) {
      const ForwardRef &ref = forwardRefs.at(entry.values[i].getAsOpaquePointer());
      if (ref.number >= newValues.size())
        return emitError(ref.loc, "reference to invalid result number");
    }
    const void *firstPlaceholder = entry.values[0].getAsOpaquePointer();
    for (size_t i = 0; i < entry.values.size(); ++i) {
      Value placeholder = entry.values[i];
      const ForwardRef &ref = forwardRefs.at(placeholder.getAsOpaquePointer());
      unsigned number = ref.number;
      if (placeholder.getType() != newValues[number].getType()) {
        InFlightDiagnostic diag = emitError(loc, "definition of SSA value '");
        diag << name << "#" << number << "' has type "
             << newValues[number].getType();
        diag.attachNote(getEncodedSourceLocation(ref.loc))
            << "previously used here with type " << placeholder.getType();
        return failure();
      }
      forwardByNumber.erase({firstPlaceholder, number});
      replacePlaceholder(placeholder, newValues[number]);
    }
    if (entry.scope != currentScope)
      valueScopes.back().names.push_back(name);
  }
  ValueEntry &entry = *found;
  entry.values.assign(newValues.begin(), newValues.end());
  entry.loc = loc;
  entry.scope = currentScope;
  entry.defined = true;
  return success();
}

ParseResult OperationParser::popScope() {
  unsigned scopeIndex = unsigned(valueScopes.size() - 1);
  ValueScope scope = std::move(valueScopes.back());
  valueScopes.pop_back();
  if (scope.names.size() * 2 >= valueNames.size()) {
    // Most names go: sweep the table once instead of erasing each.
    SmallVector<StringRef, 4> movedUp;
    valueNames.retainIf([&](StringRef name, uint32_t index) {
      ValueEntry &entry = entries[index];
      if (entry.scope != scopeIndex)
        return true;
      if (!entry.defined && scopeIndex != isolationBarrier) {
        // Still only forward references: they may be defined further out.
        entry.scope = scopeIndex - 1;
        movedUp.push_back(name);
        return true;
      }
      entry.values.clear();
      freeEntries.push_back(index);
      return false;
    });
    for (StringRef name : movedUp)
      valueScopes.back().names.push_back(name);
    scope.names.clear();
  }
  for (StringRef name : scope.names) {
    ValueEntry *entry = findEntry(name);
    if (!entry || entry->scope != scopeIndex)
      continue;
    if (entry->defined || scopeIndex == isolationBarrier) {
      eraseEntry(name);
      continue;
    }
    // Still only forward references: they may be defined further out.
    entry->scope = scopeIndex - 1;
    valueScopes.back().names.push_back(name);
  }
  for (auto &hidden : scope.shadowed)
    addEntry(hidden.first, std::move(hidden.second));

  // Blocks referenced in the region but never defined in it.
  BlockScope blocks = std::move(blockScopes.back());
  blockScopes.pop_back();
  const BlockEntry *firstUndefined = nullptr;
  for (auto &entry : blocks)
    if (!entry.second.defined &&
        (!firstUndefined ||
         entry.second.loc.getPointer() < firstUndefined->loc.getPointer()))
      firstUndefined = &entry.second;
  if (firstUndefined)
    return emitError(firstUndefined->loc, "reference to an undefined block");
  return success();
}

/// Reports each placeholder first used in [begin, end) as undeclared.
static ParseResult
reportUndeclared(Parser &parser,
                 const std::unordered_map<void *, ForwardRef> &forwardRefs,
                 const char *begin, const char *end) {
  SmallVector<const char *, 4> locs;
  for (const auto &entry : forwardRefs) {
    const char *p = entry.second.loc.getPointer();
    if (p >= begin && p < end)
      locs.push_back(p);
  }
  if (locs.empty())
    return success();
  std::sort(locs.begin(), locs.end());
  for (const char *p : locs)
    parser.emitError(SMLoc::getFromPointer(p),
                     "use of undeclared SSA value name");
  return failure();
}

ParseResult OperationParser::checkIsolatedForwardRefs(Operation *op,
                                                      SMLoc opStart) {
  if (forwardRefs.empty() || op->getNumRegions() == 0 ||
      !op->hasTrait<OpTrait::IsolatedFromAbove>())
    return success();
  return reportUndeclared(*this, forwardRefs, opStart.getPointer(),
                          getToken().getLoc());
}

//===----------------------------------------------------------------------===//
// Blocks and regions
//===----------------------------------------------------------------------===//

Block *OperationParser::getBlockNamed(StringRef name, SMLoc loc) {
  BlockScope &scope = blockScopes.back();
  auto it = scope.find(name);
  if (it != scope.end())
    return it->second.block;
  unplacedBlocks.push_back(std::make_unique<Block>());
  Block *block = unplacedBlocks.back().get();
  scope.emplace(name, BlockEntry{block, loc, false});
  return block;
}

ParseResult OperationParser::parseSuccessor(Block *&dest) {
  if (getToken().isNot(Token::caret_identifier))
    return emitWrongTokenError("expected block name");
  if (blockScopes.empty())
    return emitError("block references are only valid inside a region");
  dest = getBlockNamed(getTokenSpelling(), getCurrentLoc());
  consumeToken();
  return success();
}

ParseResult OperationParser::parseBlockLabel(Region &region, Block *&block) {
  StringRef name = getTokenSpelling();
  SMLoc nameLoc = getCurrentLoc();
  consumeToken();
  BlockScope &scope = blockScopes.back();
  auto it = scope.find(name);
  if (it != scope.end() && it->second.defined)
    return emitError(nameLoc, "redefinition of block '" + name + "'");
  if (it == scope.end())
    it = scope.emplace(name, BlockEntry{nullptr, nameLoc, false}).first;
  block = it->second.block;
  if (block) {
    // Referenced before: take it out of the unplaced list.
    for (auto &owned : unplacedBlocks) {
      if (owned.get() == block) {
        owned.release();
        owned = std::move(unplacedBlocks.back());
        unplacedBlocks.pop_back();
        break;
      }
    }
  } else {
    block = new Block();
  }
  region.push_back(block);
  it->second.block = block;
  it->second.defined = true;
  it->second.loc = nameLoc;

  if (consumeIf(Token::l_paren)) {
    if (failed(parseCommaSeparatedListUntil(Token::r_paren, [&]() -> ParseResult {
          UnresolvedOperand arg;
          if (failed(parseSSAUse(arg, /*allowResultNumber=*/false)) ||
              failed(parseToken(Token::colon,
                                "expected ':' and type for block argument")))
            return failure();
          Type type = parseType();
          if (!type)
            return failure();
          std::optional<Location> loc;
          if (failed(parseOptionalTrailingLocation(loc)))
            return failure();
          Value value = block->addArgument(
              type, loc ? *loc : getEncodedSourceLocation(arg.location));
          return defineValues(arg.name, arg.location, value);
        })))
      return failure();
  }
  return parseToken(Token::colon, "expected ':' after block name");
}

namespace {
/// One region level for its lifetime. The region of a top-level module
/// does not count (the printer writes that module whether the input had it
/// or not), and inside a region the op's own nesting starts again, so that
/// ops have the same room at any depth, as in bytecode.
class RegionDepthGuard {
public:
  RegionDepthGuard(ParserState &state, OperationName owner, SMLoc loc)
      : state(state), savedNesting(state.nestingDepth),
        savedInTopLevelModule(state.inTopLevelModule) {
    state.nestingDepth = 0;
    if (state.regionDepth == 0 && !state.inTopLevelModule &&
        owner.getStringRef() == ModuleOp::getOperationName()) {
      state.inTopLevelModule = true;
      counted = false;
      return;
    }
    ++state.regionDepth;
    if (state.regionDepth == kMaxRegionDepth && state.inTopLevelModule &&
        !state.fullDepthInTopLevelModule.isValid())
      state.fullDepthInTopLevelModule = loc;
  }
  ~RegionDepthGuard() {
    state.nestingDepth = savedNesting;
    state.inTopLevelModule = savedInTopLevelModule;
    if (counted)
      --state.regionDepth;
  }
  bool exceeded() const { return state.regionDepth > kMaxRegionDepth; }

private:
  ParserState &state;
  unsigned savedNesting;
  bool savedInTopLevelModule;
  bool counted = true;
};
} // namespace

ParseResult OperationParser::parseRegion(Region &region,
                                         ArrayRef<Argument> entryArguments,
                                         bool enableNameShadowing) {
  RegionDepthGuard guard(state, regionOwner, getCurrentLoc());
  if (guard.exceeded())
    return emitRegionDepthError(getCurrentLoc());
  if (failed(parseToken(Token::l_brace, "expected '{' to begin a region")))
    return failure();
  // Forward references left in an isolated region cannot be resolved
  // outside it: its scope drops them, and the op reports them.
  unsigned outerBarrier = isolationBarrier;
  if (regionOwner.getAsOpaquePointer() && regionOwner.isRegistered() &&
      regionOwner.hasTrait<OpTrait::IsolatedFromAbove>())
    isolationBarrier = unsigned(valueScopes.size());
  pushScope();
  ParseResult parsed = parseRegionBody(region, entryArguments, enableNameShadowing);
  if (succeeded(parsed))
    parsed = popScope();
  isolationBarrier = outerBarrier;
  if (failed(parsed))
    return failure();
  return parseToken(Token::r_brace, "expected '}' to end a region");
}

ParseResult OperationParser::parseRegionBody(Region &region,
                                             ArrayRef<Argument> entryArguments,
                                             bool enableNameShadowing) {
  if (!region.empty())
    return emitError("a region must be empty before it is parsed into");
  Block *current = nullptr;
  if (!entryArguments.empty()) {
    if (getToken().is(Token::caret_identifier))
      return emitError("invalid block name in region with named arguments");
    current = new Block();
    region.push_back(current);
    for (const Argument &arg : entryArguments) {
      if (!arg.type)
        return emitError(arg.ssaName.location,
                         "region argument requires a type");
      Location loc = arg.sourceLoc
                         ? *arg.sourceLoc
                         : getEncodedSourceLocation(arg.ssaName.location);
      Value value = current->addArgument(arg.type, loc);
      if (failed(defineValues(arg.ssaName.name, arg.ssaName.location, value,
                              enableNameShadowing)))
        return failure();
    }
  } else if (getToken().is(Token::r_brace)) {
    return success(); // an empty region
  } else if (getToken().isNot(Token::caret_identifier)) {
    current = new Block();
    region.push_back(current);
  }

  while (true) {
    const Token &tok = getToken();
    if (tok.is(Token::r_brace))
      return success();
    if (tok.is(Token::eof))
      return emitError("expected '}' to end a region");
    if (tok.is(Token::caret_identifier)) {
      if (failed(parseBlockLabel(region, current)))
        return failure();
      continue;
    }
    if (failed(parseOperation(current)))
      return failure();
  }
}

//===----------------------------------------------------------------------===//
// Ops
//===----------------------------------------------------------------------===//

OperationName OperationParser::lookupOperationName(StringRef name) {
  uint32_t cached = opNameCache.lookup(name);
  if (cached != NameTable::kNotFound)
    return opNames[cached];
  // Load the op's dialect on demand so that its registered record is found.
  (void)getContext()->getOrLoadDialectOfOperation(name);
  OperationName opName(name, getContext());
  opNameCache.set(name, uint32_t(opNames.size()));
  opNames.push_back(opName);
  return opName;
}

ParseResult OperationParser::parseOperation(Block *block) {
  SMLoc opLoc = getCurrentLoc();
  SmallVector<ResultRecord, 1> resultIDs;
  size_t numExpectedResults = 0;
  if (getToken().is(Token::percent_identifier)) {
    if (failed(parseCommaSeparatedList(Delimiter::None, [&]() -> ParseResult {
          const Token &tok = getToken();
          if (tok.isNot(Token::percent_identifier) || tok.hasSSAResultNumber())
            return emitWrongTokenError("expected valid ssa identifier");
          ResultRecord record{tok.getSpelling(), 1, getCurrentLoc()};
          consumeToken();
          if (consumeIf(Token::colon)) {
            std::optional<uint64_t> count = getToken().getUInt64IntegerValue();
            if (getToken().isNot(Token::integer) || !count || *count < 1)
              return emitWrongTokenError("expected a positive number of "
                                         "results");
            if (*count > (1u << 16))
              return emitError("too many results bound to one name");
            record.count = unsigned(*count);
            consumeToken();
          }
          numExpectedResults += record.count;
          resultIDs.push_back(record);
          return success();
        })))
      return failure();
    if (failed(parseToken(Token::equal, "expected '=' after SSA name")))
      return failure();
  }

  Operation *op;
  const Token &nameTok = getToken();
  if (nameTok.is(Token::string))
    op = parseGenericOperation(opLoc);
  else if (nameTok.is(Token::bare_identifier))
    op = parseCustomOperation(opLoc, resultIDs);
  else
    return emitWrongTokenError("expected operation name in quotes");
  if (!op)
    return failure();
  block->push_back(op);
  // A custom parser may build values deeper than the text it read, and the
  // generic form wraps them further: what the op holds is what must read.
  if (exceedsNestingLimit(op))
    return emitNestingError(opLoc);

  if (!resultIDs.empty()) {
    if (op->getNumResults() != numExpectedResults)
      return emitError(opLoc, "operation defines " +
                                  Twine(op->getNumResults()) +
                                  " results but was provided " +
                                  Twine(numExpectedResults) + " to bind");
    unsigned next = 0;
    for (const ResultRecord &record : resultIDs) {
      SmallVector<Value, 1> group;
      for (unsigned i = 0; i < record.count; ++i)
        group.push_back(op->getResult(next++));
      if (failed(defineValues(record.name, record.loc, group)))
        return failure();
    }
  }
  return checkIsolatedForwardRefs(op, opLoc);
}

/// Drops the uses held by ops in the regions of a state that is being
/// abandoned, so that destroying the regions is safe.
static void abandonState(OperationState &state) {
  for (auto &region : state.regions)
    if (region)
      abandonRegion(*region);
}

Operation *OperationParser::parseGenericOperation(SMLoc opLoc) {
  SMLoc nameLoc = getCurrentLoc();
  // Names are cached by text that outlives the parse: the raw spelling, or
  // the interned name when escapes make the two differ.
  StringRef raw = getTokenSpelling().drop_front().drop_back();
  StringRef name = raw;
  if (raw.contains('\\'))
    name = StringAttr::get(getContext(), getToken().getStringValue()).getValue();
  if (name.empty()) {
    emitError("empty operation name is invalid");
    return nullptr;
  }
  if (name.contains('\0')) {
    emitError("null character not allowed in operation name");
    return nullptr;
  }
  OperationName opName = lookupOperationName(name);
  consumeToken();

  PelmoContext *ctx = getContext();
  // Where unknown dialects are allowed, the verifier refuses unknown names
  // of known dialects, so that --no-verify can still print them.
  if (!opName.isRegistered() && !ctx->allowsUnregisteredDialects()) {
    StringRef ns = opName.getDialectNamespace();
    Dialect *dialect = ns.empty() ? nullptr : ctx->getLoadedDialect(ns);
    if (!dialect) {
      emitError(nameLoc, "operation being parsed with an unregistered "
                         "dialect: '" + name + "'");
      return nullptr;
    }
    if (!dialect->allowsUnknownOperations()) {
      emitError(nameLoc, "unregistered operation '" + name +
                             "' found in dialect ('" + ns +
                             "') that does not allow unknown operations");
      return nullptr;
    }
  }

  OperationState state(getEncodedSourceLocation(opLoc), opName);
  SmallVector<UnresolvedOperand, 4> operands;
  if (failed(parseToken(Token::l_paren, "expected '(' to start operand list")) ||
      failed(parseCommaSeparatedListUntil(Token::r_paren, [&]() -> ParseResult {
        UnresolvedOperand operand;
        if (failed(parseSSAUse(operand, /*allowResultNumber=*/true)))
          return failure();
        operands.push_back(operand);
        return success();
      })))
    return nullptr;

  if (getToken().is(Token::l_square)) {
    if (blockScopes.empty()) {
      emitError("successors are only valid inside a region");
      return nullptr;
    }
    if (failed(parseCommaSeparatedList(Delimiter::Square, [&]() -> ParseResult {
          Block *dest;
          if (failed(parseSuccessor(dest)))
            return failure();
          state.addSuccessors(dest);
          return success();
        })))
      return nullptr;
  }

  RegionOwnerScope owner(*this, opName);
  // Taken here, in source order: looked up after the regions, it would send
  // the line count back over them.
  std::optional<Location> propertiesLoc;
  if (getToken().is(Token::less)) {
    SMLoc propLoc = getCurrentLoc();
    consumeToken();
    if (getToken().isNot(Token::l_brace)) {
      emitWrongTokenError("expected '{' to start the properties");
      return nullptr;
    }
    Attribute properties = parseAttribute();
    if (!properties ||
        failed(parseToken(Token::greater, "expected '>' to close the "
                                          "properties")))
      return nullptr;
    propertiesLoc = getEncodedSourceLocation(propLoc);
    state.propertiesAttr = properties;
  }

  if (getToken().is(Token::l_paren)) {
    if (failed(parseCommaSeparatedList(Delimiter::Paren, [&]() -> ParseResult {
          Region *region = state.addRegion();
          return parseRegion(*region, {}, /*enableNameShadowing=*/false);
        }))) {
      abandonState(state);
      return nullptr;
    }
  }

  SMLoc attrLoc = getCurrentLoc();
  if (getToken().is(Token::l_brace) &&
      failed(parseOpAttributeDict(state.attributes))) {
    abandonState(state);
    return nullptr;
  }

  SMLoc typeLoc = getCurrentLoc();
  if (failed(parseToken(Token::colon, "expected ':' followed by operation "
                                      "type"))) {
    abandonState(state);
    return nullptr;
  }
  // The op's function type only lists the types of its values, which are
  // no level deeper for it (bytecode has no such type).
  Type type = getToken().is(Token::l_paren) ? parseFunctionType() : parseType();
  if (!type) {
    abandonState(state);
    return nullptr;
  }
  auto fnType = dyn_cast<FunctionType>(type);
  if (!fnType) {
    emitError(typeLoc, "expected function type");
    abandonState(state);
    return nullptr;
  }
  ArrayRef<Type> inputs = fnType.getInputs();
  if (inputs.size() != operands.size()) {
    emitError(typeLoc, "expected " + Twine(unsigned(operands.size())) +
                           " operand type(s) but had " +
                           Twine(unsigned(inputs.size())));
    abandonState(state);
    return nullptr;
  }
  for (size_t i = 0; i < operands.size(); ++i) {
    Value value = resolveSSAUse(operands[i], inputs[i]);
    if (!value) {
      abandonState(state);
      return nullptr;
    }
    state.operands.push_back(value);
  }
  state.addTypes(fnType.getResults());

  std::optional<Location> trailingLoc;
  if (failed(parseOptionalTrailingLocation(trailingLoc))) {
    abandonState(state);
    return nullptr;
  }
  if (trailingLoc)
    state.location = *trailingLoc;

  if (opName.isRegistered()) {
    auto emitter = [&]() -> InFlightDiagnostic {
      InFlightDiagnostic diag = emitError(attrLoc, Twine());
      diag << "'" << opName.getStringRef() << "' op ";
      return diag;
    };
    if (failed(opName.verifyInherentAttrs(state.attributes, emitter))) {
      abandonState(state);
      return nullptr;
    }
  }

  // A properties value that does not convert is reported where it is
  // written: creation reports at the state's location.
  Location opLocation = state.location;
  if (propertiesLoc)
    state.location = *propertiesLoc;
  Operation *op = Operation::create(state);
  if (!op) {
    ++this->state.numErrors;
    return nullptr;
  }
  op->setLoc(opLocation);
  return op;
}

Operation *OperationParser::parseCustomOperation(
    SMLoc opLoc, ArrayRef<ResultRecord> resultIDs) {
  SMLoc nameLoc = getCurrentLoc();
  StringRef name = getTokenSpelling();
  OperationName opName = lookupOperationName(name);
  // Builtin ops print without their namespace (`module`).
  if (!opName.isRegistered() && !name.contains('.')) {
    std::string qualified = "builtin." + name.str();
    if (std::optional<RegisteredOperationName> builtinName =
            RegisteredOperationName::lookup(qualified, getContext())) {
      opNameCache.set(name, uint32_t(opNames.size()));
      opNames.push_back(*builtinName);
      opName = *builtinName;
    }
  }

  OperationName::ParseAssemblyFn *parseFn = nullptr;
  std::optional<Dialect::ParseOpHook> dialectHook;
  if (opName.isRegistered()) {
    auto it = parseFnCache.find(opName.getAsOpaquePointer());
    if (it == parseFnCache.end())
      it = parseFnCache
               .emplace(opName.getAsOpaquePointer(), opName.getParseAssemblyFn())
               .first;
    parseFn = &it->second;
  } else if (Dialect *dialect = opName.getDialect()) {
    dialectHook = dialect->getParseOperationHook(name);
  }
  if (parseFn && !*parseFn) {
    emitError(nameLoc, "custom op '" + name + "' has no custom assembly form");
    return nullptr;
  }
  if (!parseFn && !dialectHook) {
    emitError(nameLoc, "custom op '" + name + "' is unknown");
    return nullptr;
  }
  consumeToken();

  OperationState state(getEncodedSourceLocation(opLoc), opName);
  RegionOwnerScope owner(*this, opName);
  CustomOpAsmParser opParser(nameLoc, resultIDs, *this);
  ParseResult parsed = parseFn ? (*parseFn)(opParser, state)
                               : (*dialectHook)(opParser, state);
  if (failed(parsed)) {
    if (!opParser.didEmitError())
      emitError(nameLoc, "failed to parse custom op '" + name + "'");
    abandonState(state);
    return nullptr;
  }
  std::optional<Location> trailingLoc;
  if (failed(parseOptionalTrailingLocation(trailingLoc))) {
    abandonState(state);
    return nullptr;
  }
  if (trailingLoc)
    state.location = *trailingLoc;

  Operation *op = Operation::create(state);
  if (!op)
    ++this->state.numErrors;
  return op;
}

//===----------------------------------------------------------------------===//
// Top level
//===----------------------------------------------------------------------===//

ParseResult OperationParser::parseTopLevel(Block *block) {
  pushScope();
  while (true) {
    const Token &tok = getToken();
    if (tok.is(Token::eof))
      break;
    if (tok.is(Token::error))
      return emitWrongTokenError("");
    if (tok.is(Token::hash_identifier) || tok.is(Token::exclamation_identifier)) {
      // `#name = attr` or `!name = type`.
      bool isType = tok.is(Token::exclamation_identifier);
      SMLoc aliasLoc = getCurrentLoc();
      StringRef aliasName = tok.getSpelling().drop_front();
      consumeToken();
      if (failed(parseToken(Token::equal, "expected '=' in alias definition")))
        return failure();
      if (aliasName.contains('.'))
        return emitError(aliasLoc, "alias names may not contain '.'");
      if (isType) {
        if (state.typeAliases.count(aliasName))
          return emitError(aliasLoc, "redefinition of type alias id '" +
                                         aliasName + "'");
        Type type = parseType();
        if (!type || failed(checkNestingDepth(type, aliasLoc)))
          return failure();
        state.typeAliases.emplace(aliasName, type);
      } else {
        if (state.attributeAliases.count(aliasName))
          return emitError(aliasLoc, "redefinition of attribute alias id '" +
                                         aliasName + "'");
        Attribute attr = parseAttribute();
        if (!attr || failed(checkNestingDepth(attr, aliasLoc)))
          return failure();
        state.attributeAliases.emplace(aliasName, attr);
      }
      continue;
    }
    if (failed(parseOperation(block)))
      return failure();
  }
  if (failed(reportUndeclared(*this, forwardRefs, state.lex.getBufferStart(),
                              state.lex.getBufferEnd() + 1)))
    return failure();
  return popScope();
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

/// Parses `source` into a fresh block; null (after diagnostics) on failure.
static std::unique_ptr<Block> parseIntoBlock(ParserState &state) {
  auto block = std::make_unique<Block>();
  OperationParser parser(state);
  if (succeeded(parser.parseTopLevel(block.get())))
    return block;
  block->dropAllReferences();
  parser.discardPlaceholders();
  return nullptr;
}

LogicalResult pelmo::parseSourceString(StringRef source, Block *block,
                                       PelmoContext *context,
                                       StringRef bufferName,
                                       unsigned firstLine) {
  if (failed(detail::checkSourceSize(source, context, bufferName, firstLine)))
    return failure();
  ParserState state(source, context, bufferName, firstLine);
  std::unique_ptr<Block> parsed = parseIntoBlock(state);
  if (!parsed)
    return failure();
  block->getOperations().splice(block->end(), parsed->getOperations());
  return success();
}

OwningOpRef<ModuleOp>
pelmo::detail::parseSourceStringToModule(StringRef source,
                                         PelmoContext *context,
                                         StringRef bufferName,
                                         unsigned firstLine) {
  if (failed(detail::checkSourceSize(source, context, bufferName, firstLine)))
    return OwningOpRef<ModuleOp>();
  ParserState state(source, context, bufferName, firstLine);
  std::unique_ptr<Block> parsed = parseIntoBlock(state);
  if (!parsed)
    return OwningOpRef<ModuleOp>();
  OpList &ops = parsed->getOperations();
  if (!ops.empty() && &ops.front() == &ops.back()) {
    if (auto module = dyn_cast<ModuleOp>(&ops.front())) {
      module.getOperation()->remove();
      return OwningOpRef<ModuleOp>(module);
    }
  }
  Parser locParser(state);
  if (state.fullDepthInTopLevelModule.isValid()) {
    (void)locParser.emitRegionDepthError(state.fullDepthInTopLevelModule);
    parsed->dropAllReferences();
    return OwningOpRef<ModuleOp>();
  }
  ModuleOp module = ModuleOp::create(locParser.getEncodedSourceLocation(
      SMLoc::getFromPointer(source.data())));
  module.getBody()->getOperations().splice(module.getBody()->end(), ops);
  return OwningOpRef<ModuleOp>(module);
}
