//===- BytecodeReader.cpp - Reading IR from bytecode ----------------------===//
//
// The layout is described at the top of BytecodeWriter.cpp. The input is
// untrusted: every count is checked against the bytes left before anything
// is allocated for it, every index against its table, every entry refers
// only to entries before it, and region nesting is bounded, so a malformed
// file ends in a diagnostic rather than a crash, a hang or a huge
// allocation.
//
//===----------------------------------------------------------------------===//

#include "pelmo/Bytecode/BytecodeReader.h"
#include "BytecodeFormat.h"
#include "EntryTableReader.h"
#include "pelmo/Bytecode/BytecodeImplementation.h"
#include "pelmo/Bytecode/Encoding.h"
#include "pelmo/IR/Block.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/NestingLimits.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Interfaces/BytecodeOpInterface.h"

#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

using namespace pelmo;
using namespace pelmo::bytecode;

bool pelmo::isBytecode(StringRef buffer) {
  return buffer.size() >= sizeof(kMagic) &&
         std::memcmp(buffer.data(), kMagic, sizeof(kMagic)) == 0;
}

namespace {

class FileReader;

/// What op property hooks read through: one record of the properties
/// section, resolved against the file's tables.
class RecordReader : public DialectBytecodeReader {
public:
  RecordReader(FileReader &file, StringRef record, size_t offset,
               Location opLoc);

  using DialectBytecodeReader::readAttribute;
  using DialectBytecodeReader::readOptionalAttribute;

  InFlightDiagnostic emitError(const Twine &msg = {}) const override {
    return pelmo::emitError(opLoc, msg);
  }
  PelmoContext *getContext() const override { return opLoc.getContext(); }
  LogicalResult readAttribute(Attribute &result) override;
  LogicalResult readOptionalAttribute(Attribute &result) override;
  LogicalResult readType(Type &result) override;
  LogicalResult readVarInt(uint64_t &result) override {
    return reader.readVarInt(result, "a property varint");
  }
  uint64_t getBytecodeVersion() const override;

  EncodingReader &getEncodingReader() { return reader; }

private:
  FileReader &file;
  EncodingReader reader;
  Location opLoc;
};

/// A use of a value whose definition comes later in the file.
struct ForwardRef {
  Operation *placeholder;
  /// Regions opened before the use; the definition must be in one of them
  /// that is still open.
  uint64_t regionsOpenedBeforeUse;
};

/// What an op record says before its results, operands and regions.
struct OpHeader {
  OperationName name;
  Location loc;
  DictionaryAttr attributes;
  /// Properties in attribute form (ops without bytecode hooks).
  Attribute propertiesAttr;
  /// The property record to read through the op's hooks, if any.
  std::optional<uint64_t> recordIndex;
  /// Whether the op implements BytecodeOpInterface.
  bool hasBytecodeHooks = false;
};

class FileReader {
public:
  FileReader(PelmoContext *context, StringRef buffer, Location fileLoc)
      : context(context), buffer(buffer), fileLoc(fileLoc), tables(context) {}
  ~FileReader();

  LogicalResult read(Block *into);

  uint64_t getVersion() const { return version; }
  EntryTableReader &getTables() { return tables; }

private:
  LogicalResult readHeader(EncodingReader &file);
  LogicalResult readSection(EncodingReader &file, Section id, const char *name,
                            StringRef &payload, size_t &offset);
  LogicalResult readRecords(EncodingReader &reader);
  LogicalResult readTopLevelOps(EncodingReader &reader, Block *into);
  LogicalResult readOp(EncodingReader &reader, Block *block,
                       ArrayRef<Block *> regionBlocks, unsigned depth);
  LogicalResult readRegion(EncodingReader &reader, Region &region,
                           unsigned depth);
  LogicalResult emitRegionDepthError(EncodingReader &reader);
  LogicalResult readOpProperties(EncodingReader &reader, OpHeader &header);
  Operation *createOpFromRecord(EncodingReader &reader, const OpHeader &header,
                                uint64_t numRegions);
  Operation *createOp(EncodingReader &reader, const OpHeader &header,
                      const OperationState *state, uint64_t numRegions);
  LogicalResult readValueRef(EncodingReader &reader, Value &result);
  LogicalResult defineValue(EncodingReader &reader, Value value);
  LogicalResult lookupOpName(EncodingReader &reader, uint64_t index,
                             OperationName &result);

  void discardPartialIR(Block *into, Operation *lastBefore);

  PelmoContext *context;
  StringRef buffer;
  Location fileLoc;
  uint64_t version = 0;

  EntryTableReader tables;
  std::vector<std::pair<StringRef, size_t>> records;
  /// A record as an op's hook read it, by record index. What a hook reads
  /// depends only on the op name and the bytes, and ops share records, so
  /// each is read once for the name that last used it.
  struct ReadRecord {
    void *opName = nullptr;
    std::unique_ptr<OperationState> state;
  };
  std::vector<ReadRecord> readRecordStates;
  // Op names by string index, made on first use.
  struct OpNameEntry {
    void *name = nullptr;
    bool hasBytecodeHooks = false;
  };
  std::vector<OpNameEntry> opNames;

  // The result types, operands and successors of the op being read.
  SmallVector<Type, 8> scratchTypes;
  SmallVector<Value, 8> scratchOperands;
  SmallVector<Block *, 4> scratchSuccessors;

  // Values by id; entries of closed regions are reset to null.
  std::vector<Value> values;
  std::unordered_map<uint64_t, ForwardRef> forwardRefs;
  // Open regions as (first value id, regions opened before this one).
  std::vector<std::pair<size_t, uint64_t>> openRegions;
  uint64_t numRegionsOpened = 0;
  /// Whether the region of a top-level module is being read, and where a
  /// region in it first reached kMaxRegionDepth.
  bool inTopLevelModule = false;
  std::optional<size_t> fullDepthInTopLevelModule;
};

} // namespace

//===----------------------------------------------------------------------===//
// RecordReader
//===----------------------------------------------------------------------===//

RecordReader::RecordReader(FileReader &file, StringRef record, size_t offset,
                           Location opLoc)
    : file(file), reader(record, opLoc, offset), opLoc(opLoc) {}

LogicalResult RecordReader::readAttribute(Attribute &result) {
  if (failed(file.getTables().readOptionalAttr(reader, result,
                                               "a property attribute")))
    return failure();
  if (!result)
    return reader.emitError("a required property attribute is absent");
  return success();
}

LogicalResult RecordReader::readOptionalAttribute(Attribute &result) {
  return file.getTables().readOptionalAttr(reader, result,
                                           "a property attribute");
}

LogicalResult RecordReader::readType(Type &result) {
  if (failed(
          file.getTables().readOptionalType(reader, result, "a property type")))
    return failure();
  if (!result)
    return reader.emitError("a property type is absent");
  return success();
}

uint64_t RecordReader::getBytecodeVersion() const { return file.getVersion(); }

//===----------------------------------------------------------------------===//
// FileReader: tables
//===----------------------------------------------------------------------===//

FileReader::~FileReader() {
  // Placeholders still standing belong to a failed read whose users have
  // already been dropped.
  for (auto &entry : forwardRefs)
    entry.second.placeholder->destroy();
}

LogicalResult FileReader::readRecords(EncodingReader &reader) {
  uint64_t count;
  if (failed(reader.readCount(count, 1, "property record count")))
    return failure();
  records.reserve(count);
  readRecordStates.resize(count);
  for (uint64_t i = 0; i < count; ++i) {
    StringRef record;
    if (failed(reader.readSizedBytes(record, "property record")))
      return failure();
    records.emplace_back(record, reader.getOffset() - record.size());
  }
  return reader.checkAtEnd("the property section");
}

//===----------------------------------------------------------------------===//
// FileReader: values
//===----------------------------------------------------------------------===//

LogicalResult FileReader::defineValue(EncodingReader &reader, Value value) {
  uint64_t id = values.size();
  values.push_back(value);
  if (forwardRefs.empty())
    return success();
  auto it = forwardRefs.find(id);
  if (it == forwardRefs.end())
    return success();
  ForwardRef ref = it->second;
  forwardRefs.erase(it);
  Operation *placeholder = ref.placeholder;
  // The use must lie in the region that defines the value (or nested in
  // it): that region was already open when the use was read.
  bool visible = openRegions.empty() ||
                 openRegions.back().second < ref.regionsOpenedBeforeUse;
  placeholder->getResult(0).replaceAllUsesWith(value);
  placeholder->destroy();
  if (!visible)
    return reader.emitError("value #" + Twine(id) +
                            " is used outside the region that defines it");
  return success();
}

LogicalResult FileReader::readValueRef(EncodingReader &reader, Value &result) {
  int64_t delta;
  if (failed(reader.readSignedVarInt(delta, "operand")))
    return failure();
  uint64_t defined = values.size();
  if (delta >= 0) {
    if (static_cast<uint64_t>(delta) >= defined)
      return reader.emitError("operand refers to value " + Twine(delta) +
                              " back, but only " + Twine(defined) +
                              " values are defined");
    uint64_t id = defined - 1 - static_cast<uint64_t>(delta);
    result = values[id];
    if (!result)
      return reader.emitError("value #" + Twine(id) +
                              " is used outside the region that defines it");
    return success();
  }

  // A value defined further on. Every definition takes at least a byte, so
  // one beyond the rest of the input cannot exist.
  uint64_t ahead = static_cast<uint64_t>(-(delta + 1));
  if (ahead >= reader.remaining())
    return reader.emitError("operand refers to value " + Twine(ahead + 1) +
                            " ahead, beyond the end of the input");
  uint64_t id = defined + ahead;
  auto it = forwardRefs.find(id);
  if (it == forwardRefs.end()) {
    Type placeholderType = NoneType::get(context);
    Operation *placeholder = Operation::create(
        fileLoc, OperationName("bytecode.forward_ref", context),
        TypeRange(ArrayRef<Type>(&placeholderType, 1)), ValueRange(),
        NamedAttrList(), PropertyRef(), BlockRange(), 0);
    it = forwardRefs.emplace(id, ForwardRef{placeholder, numRegionsOpened})
             .first;
  } else {
    // The strictest use decides: the earliest regions-opened count.
    it->second.regionsOpenedBeforeUse =
        std::min(it->second.regionsOpenedBeforeUse, numRegionsOpened);
  }
  result = it->second.placeholder->getResult(0);
  return success();
}

//===----------------------------------------------------------------------===//
// FileReader: ops and regions
//===----------------------------------------------------------------------===//

LogicalResult FileReader::lookupOpName(EncodingReader &reader, uint64_t index,
                                       OperationName &result) {
  if (void *known = opNames[index].name) {
    result = OperationName::getFromOpaquePointer(known);
    return success();
  }
  StringRef text = tables.getString(index);
  if (text.empty())
    return reader.emitError("empty op name");
  if (text.contains('\0'))
    return reader.emitError("null character in op name");
  // Load the op's dialect on demand, as the text parser does. Under the
  // flag, the verifier refuses unknown names of known dialects.
  Dialect *dialect = context->getOrLoadDialectOfOperation(text);
  OperationName name(text, context);
  // The file is fine; the context lacks the dialect.
  if (!name.isRegistered() && !context->allowsUnregisteredDialects() &&
      !(dialect && dialect->allowsUnknownOperations()))
    return emitError(reader.getLoc())
           << "operation '" << text << "' is not registered in this context";
  opNames[index] = {name.getAsOpaquePointer(),
                    name.hasInterface<BytecodeOpInterface>()};
  result = name;
  return success();
}

LogicalResult FileReader::readOpProperties(EncodingReader &reader,
                                           OpHeader &header) {
  uint64_t ref;
  if (failed(reader.readVarInt(ref, "op properties")))
    return failure();
  uint64_t index = ref >> 1;
  if (ref & 1) {
    if (index >= tables.getNumAttrs())
      return reader.emitError("properties attribute #" + Twine(index) +
                              " is out of range");
    header.propertiesAttr = tables.getAttr(index);
    // Registered ops convert their properties (and refuse what does not);
    // others keep them as they are, and text holds only a dictionary.
    if (!header.name.isRegistered() &&
        !isa<DictionaryAttr>(header.propertiesAttr))
      return reader.emitError("properties of op '" +
                              header.name.getStringRef() +
                              "' are not a dictionary");
    return success();
  }
  if (index >= records.size())
    return reader.emitError("property record #" + Twine(index) +
                            " is out of range");
  if (!header.hasBytecodeHooks)
    return reader.emitError("op '" + header.name.getStringRef() +
                            "' has a property record but cannot read one");
  header.recordIndex = index;
  return success();
}

Operation *FileReader::createOpFromRecord(EncodingReader &reader,
                                          const OpHeader &header,
                                          uint64_t numRegions) {
  ReadRecord &cached = readRecordStates[*header.recordIndex];
  if (cached.opName != header.name.getAsOpaquePointer()) {
    // The record's hook fills a state, as it would for any other reader.
    auto state = std::make_unique<OperationState>(header.loc, header.name);
    auto [record, offset] = records[*header.recordIndex];
    RecordReader recordReader(*this, record, offset, header.loc);
    if (failed(BytecodeOpInterface::readProperties(header.name, recordReader,
                                                   *state))) {
      emitError(header.loc) << "failed to read the properties of '"
                            << header.name.getStringRef() << "'";
      return nullptr;
    }
    if (failed(recordReader.getEncodingReader().checkAtEnd(
            "the property record")))
      return nullptr;
    cached = {header.name.getAsOpaquePointer(), std::move(state)};
  }
  return createOp(reader, header, cached.state.get(), numRegions);
}

Operation *FileReader::createOp(EncodingReader &reader, const OpHeader &header,
                                const OperationState *state,
                                uint64_t numRegions) {
  // The dictionary is passed on as it is (already uniqued); a state exists
  // only when a property hook had to fill one.
  PropertyRef properties;
  DictionaryAttr dict = header.attributes;
  if (state && state->hasProperties()) {
    if (state->getPropertiesTypeID() !=
        header.name.getImpl()->getPropertiesTypeID()) {
      reader.emitError("the property reader of '" + header.name.getStringRef() +
                       "' filled a record of another type");
      return nullptr;
    }
    properties = state->getRawProperties();
  }
  if (state && !state->attributes.empty()) {
    // The state may serve further ops: the merge goes into a copy.
    NamedAttrList attrs(state->attributes.begin(), state->attributes.end());
    attrs.append(ArrayRef<NamedAttribute>(
        dict ? dict.getValue() : ArrayRef<NamedAttribute>()));
    dict = attrs.getDictionary(context);
  }
  Operation *op = Operation::create(
      header.loc, header.name, scratchTypes, scratchOperands, dict, properties,
      scratchSuccessors, static_cast<unsigned>(numRegions));
  if (!header.propertiesAttr)
    return op;
  auto emitPropertiesError = [&] {
    return emitError(header.loc)
           << "invalid properties " << header.propertiesAttr << " for op "
           << header.name.getStringRef() << ": ";
  };
  if (succeeded(op->setPropertiesFromAttribute(header.propertiesAttr,
                                               emitPropertiesError)))
    return op;
  op->destroy();
  return nullptr;
}

LogicalResult FileReader::readOp(EncodingReader &reader, Block *block,
                                 ArrayRef<Block *> regionBlocks,
                                 unsigned depth) {
  uint64_t nameIndex;
  uint8_t mask = 0;
  OpHeader header{OperationName::getFromOpaquePointer(nullptr),
                  fileLoc,
                  {},
                  {},
                  std::nullopt};
  if (failed(reader.readIndex(nameIndex, tables.getNumStrings(), "op name")) ||
      failed(lookupOpName(reader, nameIndex, header.name)))
    return failure();
  header.hasBytecodeHooks = opNames[nameIndex].hasBytecodeHooks;
  if (failed(reader.readByte(mask, "op mask")) ||
      failed(tables.readLocation(reader, header.loc)))
    return failure();
  if (mask & ~kOpMaskAll)
    return reader.emitError("unknown bits in op mask " + Twine(unsigned(mask)));

  if (mask & kOpHasAttributes) {
    Attribute attrs;
    if (failed(tables.readAttr(reader, attrs, "op attributes")))
      return failure();
    header.attributes = dyn_cast<DictionaryAttr>(attrs);
    if (!header.attributes)
      return reader.emitError("op attributes are not a dictionary");
  }
  if ((mask & kOpHasProperties) && failed(readOpProperties(reader, header)))
    return failure();

  // Nested ops are read only once this op exists, so one set of scratch
  // lists serves every op.
  scratchTypes.clear();
  scratchOperands.clear();
  scratchSuccessors.clear();
  if (mask & kOpHasResults) {
    uint64_t count;
    if (failed(reader.readCount(count, 1, "result count")))
      return failure();
    for (uint64_t i = 0; i < count; ++i) {
      Type type;
      if (failed(tables.readType(reader, type, "result type")))
        return failure();
      scratchTypes.push_back(type);
    }
  }
  if (mask & kOpHasOperands) {
    uint64_t count;
    if (failed(reader.readCount(count, 1, "operand count")))
      return failure();
    for (uint64_t i = 0; i < count; ++i) {
      Value operand;
      if (failed(readValueRef(reader, operand)))
        return failure();
      scratchOperands.push_back(operand);
    }
  }
  if (mask & kOpHasSuccessors) {
    uint64_t count;
    if (failed(reader.readCount(count, 1, "successor count")))
      return failure();
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t index;
      if (failed(reader.readIndex(index, regionBlocks.size(), "successor")))
        return failure();
      scratchSuccessors.push_back(regionBlocks[index]);
    }
  }
  uint64_t numRegions = 0;
  // As in text, the region of a top-level module does not count: the
  // printer writes that module whether or not the file holds it.
  unsigned regionDepth = depth + 1;
  bool opensTopLevelModule = false;
  if (mask & kOpHasRegions) {
    if (failed(reader.readCount(numRegions, 1, "region count")))
      return failure();
    opensTopLevelModule = depth == 0 && !inTopLevelModule &&
                          header.name.getStringRef() ==
                              ModuleOp::getOperationName();
    if (opensTopLevelModule)
      regionDepth = 0;
    if (numRegions && regionDepth > kMaxRegionDepth)
      return emitRegionDepthError(reader);
    if (numRegions && regionDepth == kMaxRegionDepth && inTopLevelModule &&
        !fullDepthInTopLevelModule)
      fullDepthInTopLevelModule = reader.getOffset();
  }

  Operation *op = header.recordIndex
                      ? createOpFromRecord(reader, header, numRegions)
                      : createOp(reader, header, nullptr, numRegions);
  if (!op)
    return failure();
  block->push_back(op);
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    if (failed(defineValue(reader, op->getResult(i))))
      return failure();
  bool outerInTopLevelModule = inTopLevelModule;
  inTopLevelModule |= opensTopLevelModule;
  for (Region &region : op->getRegions())
    if (failed(readRegion(reader, region, regionDepth)))
      return failure();
  inTopLevelModule = outerInTopLevelModule;
  // Each entry is within the limit, but the generic form of the op wraps
  // them in levels of its own, as text would read them.
  if (exceedsNestingLimit(op))
    return reader.emitError("op '" + op->getName().getStringRef() +
                            "' nests values more than " + Twine(kMaxValueDepth) +
                            " levels deep");
  return success();
}

LogicalResult FileReader::emitRegionDepthError(EncodingReader &reader) {
  return reader.emitError("regions nest more than " + Twine(kMaxRegionDepth) +
                          " levels deep");
}

LogicalResult FileReader::readRegion(EncodingReader &reader, Region &region,
                                     unsigned depth) {
  uint64_t numBlocks;
  // A block takes at least its argument count and its op count.
  if (failed(reader.readCount(numBlocks, 2, "block count")))
    return failure();
  openRegions.emplace_back(values.size(), numRegionsOpened++);

  SmallVector<Block *, 4> blocks;
  blocks.reserve(numBlocks);
  for (uint64_t i = 0; i < numBlocks; ++i) {
    Block *block = new Block();
    region.push_back(block);
    blocks.push_back(block);
  }
  for (Block *block : blocks) {
    uint64_t numArgs;
    if (failed(reader.readCount(numArgs, 2, "block argument count")))
      return failure();
    for (uint64_t i = 0; i < numArgs; ++i) {
      Type type;
      Location loc = fileLoc;
      if (failed(tables.readType(reader, type, "block argument type")) ||
          failed(tables.readLocation(reader, loc)))
        return failure();
      if (failed(defineValue(reader, block->addArgument(type, loc))))
        return failure();
    }
  }
  for (Block *block : blocks) {
    uint64_t numOps;
    if (failed(reader.readCount(numOps, 3, "op count")))
      return failure();
    for (uint64_t i = 0; i < numOps; ++i)
      if (failed(readOp(reader, block, blocks, depth)))
        return failure();
  }

  // The region's values go out of scope.
  size_t firstId = openRegions.back().first;
  for (size_t id = firstId; id < values.size(); ++id)
    values[id] = Value();
  openRegions.pop_back();
  return success();
}

LogicalResult FileReader::readTopLevelOps(EncodingReader &reader, Block *into) {
  uint64_t numOps;
  if (failed(reader.readCount(numOps, 3, "op count")))
    return failure();
  Operation *lastBefore = into->empty() ? nullptr : &into->back();
  for (uint64_t i = 0; i < numOps; ++i)
    if (failed(readOp(reader, into, {}, 0)))
      return failure();
  // A module that is not the only op read is nested in the implicit one,
  // one level deeper than it was counted.
  if (fullDepthInTopLevelModule &&
      !(numOps == 1 &&
        isa<ModuleOp>(lastBefore ? lastBefore->getNextNode() : &into->front()))) {
    EncodingReader at(StringRef(), reader.getLoc(), *fullDepthInTopLevelModule);
    return emitRegionDepthError(at);
  }
  if (!forwardRefs.empty()) {
    uint64_t id = forwardRefs.begin()->first;
    for (auto &entry : forwardRefs)
      id = std::min(id, entry.first);
    return reader.emitError("value #" + Twine(id) +
                            " is used but never defined");
  }
  return reader.checkAtEnd("the IR section");
}

//===----------------------------------------------------------------------===//
// FileReader: the file
//===----------------------------------------------------------------------===//

LogicalResult FileReader::readHeader(EncodingReader &file) {
  StringRef magic;
  if (!isBytecode(buffer))
    return emitError(fileLoc)
           << "not a bytecode file: the magic number is missing";
  (void)file.readBytes(sizeof(kMagic), magic, "magic number");
  if (failed(file.readVarInt(version, "version")))
    return failure();
  if (version < kMinSupportedVersion || version > kCurrentVersion)
    return emitError(fileLoc) << "unsupported bytecode version " << version
                              << " (supported: " << kMinSupportedVersion
                              << " to " << kCurrentVersion << ")";
  return success();
}

LogicalResult FileReader::readSection(EncodingReader &file, Section id,
                                      const char *name, StringRef &payload,
                                      size_t &offset) {
  uint8_t actual = 0;
  if (failed(file.readByte(actual, name)))
    return failure();
  if (actual != static_cast<uint8_t>(id))
    return file.emitError(Twine("expected ") + name + " (id " +
                          Twine(unsigned(id)) + "), found section id " +
                          Twine(unsigned(actual)));
  if (failed(file.readSizedBytes(payload, name)))
    return failure();
  offset = file.getOffset() - payload.size();
  return success();
}

LogicalResult FileReader::read(Block *into) {
  EncodingReader file(buffer, fileLoc);
  if (failed(readHeader(file)))
    return failure();

  StringRef payload;
  size_t offset;
  if (failed(readSection(file, Section::Strings, "the string section", payload,
                         offset)))
    return failure();
  EncodingReader stringReader(payload, fileLoc, offset);
  if (failed(tables.readStrings(stringReader)))
    return failure();
  opNames.assign(tables.getNumStrings(), OpNameEntry());

  if (failed(readSection(file, Section::Entries, "the entry section", payload,
                         offset)))
    return failure();
  EncodingReader entryReader(payload, fileLoc, offset);
  if (failed(tables.readEntries(entryReader)))
    return failure();

  if (failed(readSection(file, Section::Properties, "the property section",
                         payload, offset)))
    return failure();
  EncodingReader recordReader(payload, fileLoc, offset);
  if (failed(readRecords(recordReader)))
    return failure();

  if (failed(readSection(file, Section::IR, "the IR section", payload, offset)))
    return failure();
  if (failed(file.checkAtEnd("the file")))
    return failure();

  Operation *lastBefore = into->empty() ? nullptr : &into->back();
  EncodingReader irReader(payload, fileLoc, offset);
  if (succeeded(readTopLevelOps(irReader, into)))
    return success();
  discardPartialIR(into, lastBefore);
  return failure();
}

void FileReader::discardPartialIR(Block *into, Operation *lastBefore) {
  Operation *first = lastBefore ? lastBefore->getNextNode()
                                : (into->empty() ? nullptr : &into->front());
  // Uses can cross between the new ops (and reach placeholders), so every
  // reference goes before any op does.
  for (Operation *op = first; op; op = op->getNextNode())
    op->dropAllReferences();
  while (Operation *op = lastBefore
                             ? lastBefore->getNextNode()
                             : (into->empty() ? nullptr : &into->front()))
    op->erase();
}

LogicalResult pelmo::readBytecodeFile(StringRef buffer, Block *into,
                                      PelmoContext *context,
                                      StringRef bufferName) {
  Location fileLoc = FileLineColLoc::get(context, bufferName, 0, 0);
  return FileReader(context, buffer, fileLoc).read(into);
}

LogicalResult pelmo::readBytecodeFile(ArrayRef<char> buffer, Block *into,
                                      PelmoContext *context,
                                      StringRef bufferName) {
  return readBytecodeFile(StringRef(buffer.data(), buffer.size()), into,
                          context, bufferName);
}

OwningOpRef<ModuleOp> pelmo::readBytecodeModule(StringRef buffer,
                                                PelmoContext *context,
                                                StringRef bufferName) {
  Block block;
  if (failed(readBytecodeFile(buffer, &block, context, bufferName)))
    return OwningOpRef<ModuleOp>();
  if (!block.empty() && &block.front() == &block.back())
    if (auto module = dyn_cast<ModuleOp>(&block.front())) {
      module.getOperation()->remove();
      return OwningOpRef<ModuleOp>(module);
    }
  ModuleOp module =
      ModuleOp::create(FileLineColLoc::get(context, bufferName, 0, 0));
  module.getBody()->getOperations().splice(module.getBody()->end(),
                                           block.getOperations());
  return OwningOpRef<ModuleOp>(module);
}
