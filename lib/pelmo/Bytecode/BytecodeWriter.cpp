//===- BytecodeWriter.cpp - Writing IR as bytecode ------------------------===//
//
// File layout. Every number is an unsigned LEB128 varint unless noted;
// "zigzag" numbers are signed varints; "opt" references are index + 1, with
// 0 meaning absent.
//
//   file     := magic version strings entries properties ir
//   magic    := the four bytes B7 'P' 'L' 'O'
//   version  := 5 or 6. The container is the same in both; the version is
//               handed to op property hooks, which choose their record forms
//               by it (operand segment sizes as an attribute below 6, as a
//               sparse array from 6 on).
//   section  := id:byte length payload[length]   (each of the four below)
//
//   strings    (id 1) := count (length bytes)*count
//   entries    (id 2) := count entry*count
//   properties (id 3) := count (length bytes)*count
//   ir         (id 4) := count op*count            -- the top-level ops
//
// The entries define the attributes and types. An entry is `kind payload`;
// type kinds (below 16) append to the type list and attribute kinds to the
// attribute list. A payload refers only to entries before it, so the reader
// builds each entry once, in order, without recursion or cycles.
//
//   integer type         width signedness
//   index, none, token   (nothing)
//   float type           position in the float type table (BytecodeTables)
//   vector type          rank (size << 1 | scalable)*rank elementType
//   memref type          rank (size + 1, or 0 if dynamic)*rank elementType
//                        opt-layout opt-memorySpace
//   unranked memref      elementType opt-memorySpace
//   function type        count inputTypes count resultTypes
//   type as text         string        -- read back with the text parser
//   integer attribute    type, then zigzag value (width <= 64) or
//                        wordCount words
//   float attribute      type bits
//   string attribute     string
//   unit attribute       (nothing)
//   type attribute       type
//   array attribute      count attrs
//   dictionary           count (nameString attr)*count, names ascending
//   dense i32/i64 array  count zigzag*count
//   dense elements       shapedType count elementAttrs (one for a splat)
//   strided layout       zigzag-offset count zigzag-strides
//   unknown location     (nothing)
//   file:line:col        fileString line column
//   name location        nameString childLocation
//   attribute as text    string        -- read back with the text parser
//
// Dialect attributes and types, and builtin ones without a form above
// (affine maps, other dense arrays, opaque forms), travel as text.
//
// Ops:
//   op     := nameString mask:byte location
//             [dictionary of discardable attributes]       mask bit 0
//             [record << 1 | 0  or  attribute << 1 | 1]     mask bit 1
//             [count resultTypes]                           mask bit 2
//             [count valueRefs]                             mask bit 3
//             [count blockIndexes]                          mask bit 4
//             [count region*count]                          mask bit 5
//   region := blockCount (argCount (type location)*argCount)*blockCount
//             (opCount op*opCount)*blockCount
//
// A property record (form 0) is what the op's writeProperties wrote through
// a DialectBytecodeWriter: attributes and types as opt references, varints
// as they are. Identical records are stored once. Ops whose properties have no
// bytecode hooks store them as an attribute (form 1).
//
// Values are numbered in the order a reader meets their definitions: all
// block arguments of a region when the region starts, an op's results right
// after its record and before its regions. An operand is written as
// zigzag(defined - 1 - id), where `defined` is the number of values defined
// so far: the last value defined is 0, and values defined later (forward
// references across blocks or in graph regions) are negative. Successors are
// block indexes within the op's region.
//
//===----------------------------------------------------------------------===//

#include "pelmo/Bytecode/BytecodeWriter.h"
#include "BytecodeFormat.h"
#include "EntryTableWriter.h"
#include "pelmo/Bytecode/Encoding.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/Interfaces/BytecodeOpInterface.h"

#include "kesto/Allocator.h"
#include "kesto/FlatMap.h"

using namespace pelmo;
using namespace pelmo::bytecode;

namespace {

/// What op property hooks write through: attributes become references into
/// the entry table, varints go straight into the record.
class RecordWriter : public DialectBytecodeWriter {
public:
  RecordWriter(EntryTableWriter &tables, EncodingWriter &out, int64_t version)
      : tables(tables), out(out), version(version) {}

  void writeAttribute(Attribute attr) override {
    // Required and optional attributes share one form; a null required
    // attribute then reads back as a clean "absent" failure.
    out.writeVarInt(tables.getOptionalAttrRef(attr));
  }
  void writeOptionalAttribute(Attribute attr) override {
    out.writeVarInt(tables.getOptionalAttrRef(attr));
  }
  void writeType(Type type) override {
    out.writeVarInt(type ? tables.getTypeIndex(type) + 1 : 0);
  }
  void writeVarInt(uint64_t value) override { out.writeVarInt(value); }
  int64_t getBytecodeVersion() const override { return version; }

private:
  EntryTableWriter &tables;
  EncodingWriter &out;
  int64_t version;
};

/// What the writer needs of every op of one name, looked up once per name.
struct OpNameInfo {
  /// The op's property hooks, or null when it has none.
  const detail::BytecodeOpInterfaceTraits::Concept *bytecodeOp;
  /// Set where an op of the name is first written, after its record, so the
  /// string table keeps the order of first use.
  std::optional<uint64_t> stringIndex;
};

class IRWriter {
public:
  explicit IRWriter(int64_t version) : version(version) {}

  LogicalResult write(Operation *op, raw_ostream &os);

private:
  void numberOp(Operation *op);
  void numberRegion(Region &region);
  void defineValue(Value value) {
    // Nothing looks up a value without uses.
    if (!value.use_empty())
      valueIds.insert(value.getAsOpaquePointer(), numDefined);
    ++numDefined;
  }
  const uint64_t *lookupValueId(Value value);
  LogicalResult writeOp(Operation *op, EncodingWriter &out);
  LogicalResult writeRegion(Region &region, EncodingWriter &out);
  LogicalResult writeOperands(Operation *op, EncodingWriter &out);
  LogicalResult writeSuccessors(Operation *op, EncodingWriter &out);
  uint64_t getRecordIndex(StringRef record);
  OpNameInfo &getOpNameInfo(OperationName name);

  int64_t version;
  EntryTableWriter tables;
  Operation *root = nullptr;
  // Flat maps: the writer numbers every value and location of the module,
  // and a node per entry would make it allocation-bound.
  kesto::FlatMap<const void *, uint64_t> valueIds;
  kesto::FlatMap<const Block *, uint64_t> blockIndexes;
  /// Values the reader will have defined at the current point.
  uint64_t numDefined = 0;
  /// Whether every value of `root` is numbered, not only those written.
  bool numberedAll = false;
  uint64_t nextValueId = 0;

  kesto::FlatMap<const void *, OpNameInfo> opNames;

  /// Distinct records, keyed by copies of their bytes kept in `recordBytes`.
  kesto::FlatMap<StringRef, uint64_t> recordIndex;
  kesto::BumpPtrAllocator recordBytes;
  EncodingWriter records;
  uint64_t numRecords = 0;
  EncodingWriter scratch;
};

} // namespace

// Values are numbered where they are written, while the entry a use looks up
// is still in cache. numberOp numbers them all ahead, in the same order, for
// the uses written before their definitions.
void IRWriter::numberOp(Operation *op) {
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    valueIds.insert(op->getResult(i).getAsOpaquePointer(), nextValueId++);
  for (Region &region : op->getRegions())
    numberRegion(region);
}

void IRWriter::numberRegion(Region &region) {
  for (Block &block : region.getBlocks())
    for (BlockArgument arg : block.getArguments())
      valueIds.insert(arg.getAsOpaquePointer(), nextValueId++);
  for (Block &block : region.getBlocks())
    for (Operation &op : block)
      numberOp(&op);
}

const uint64_t *IRWriter::lookupValueId(Value value) {
  if (const uint64_t *id = valueIds.find(value.getAsOpaquePointer()))
    return id;
  // A use ahead of its definition (a graph region, or a block written before
  // the block defining the value).
  if (numberedAll)
    return nullptr;
  numberedAll = true;
  numberOp(root);
  return valueIds.find(value.getAsOpaquePointer());
}

uint64_t IRWriter::getRecordIndex(StringRef record) {
  if (const uint64_t *index = recordIndex.find(record))
    return *index;
  char *copy = recordBytes.Allocate<char>(record.size());
  std::copy(record.begin(), record.end(), copy);
  recordIndex.insert(StringRef(copy, record.size()), numRecords);
  records.writeSizedBytes(record);
  return numRecords++;
}

OpNameInfo &IRWriter::getOpNameInfo(OperationName name) {
  if (OpNameInfo *info = opNames.find(name.getAsOpaquePointer()))
    return *info;
  OpNameInfo info{name.getInterface<BytecodeOpInterface>(), std::nullopt};
  return *opNames.insert(name.getAsOpaquePointer(), info).first;
}

LogicalResult IRWriter::writeOperands(Operation *op, EncodingWriter &out) {
  out.writeVarInt(op->getNumOperands());
  for (unsigned i = 0, e = op->getNumOperands(); i < e; ++i) {
    const uint64_t *id = lookupValueId(op->getOperand(i));
    // Only what the written op defines can be numbered for the reader.
    if (!id)
      return op->emitError() << "cannot write operand #" << i
                             << ": it is defined outside the op being written";
    out.writeSignedVarInt(static_cast<int64_t>(numDefined) - 1 -
                          static_cast<int64_t>(*id));
  }
  return success();
}

LogicalResult IRWriter::writeSuccessors(Operation *op, EncodingWriter &out) {
  out.writeVarInt(op->getNumSuccessors());
  for (unsigned i = 0, e = op->getNumSuccessors(); i < e; ++i) {
    Block *successor = op->getSuccessor(i);
    // The region of the op at the top is not written, so its blocks have
    // no indexes either.
    const uint64_t *index = successor && successor->getParent() == op->getParentRegion()
                                ? blockIndexes.find(successor)
                                : nullptr;
    if (!index)
      return op->emitError() << "cannot write successor #" << i
                             << ": it is not a block of the op's region";
    out.writeVarInt(*index);
  }
  return success();
}

LogicalResult IRWriter::writeOp(Operation *op, EncodingWriter &out) {
  DictionaryAttr attrs = op->getDiscardableAttrDictionary();
  bool hasAttrs = attrs && !attrs.empty();

  // Properties: through the op's hooks when it has them, else as an
  // attribute. The record is built first because it interns entries.
  // Nothing adds op names until this op's header is written, so `nameInfo`
  // stays valid until then.
  OpNameInfo &nameInfo = getOpNameInfo(op->getName());
  uint64_t propertiesRef = 0;
  bool hasProperties = false;
  if (nameInfo.bytecodeOp) {
    scratch.clear();
    RecordWriter recordWriter(tables, scratch, version);
    nameInfo.bytecodeOp->writeProperties(op, recordWriter);
    propertiesRef = getRecordIndex(scratch.getBytes()) << 1;
    hasProperties = true;
  } else if (Attribute properties = op->getPropertiesAsAttribute()) {
    propertiesRef = tables.getAttrIndex(properties) << 1 | 1;
    hasProperties = true;
  }

  uint8_t mask = 0;
  if (hasAttrs)
    mask |= kOpHasAttributes;
  if (hasProperties)
    mask |= kOpHasProperties;
  if (op->getNumResults())
    mask |= kOpHasResults;
  if (op->getNumOperands())
    mask |= kOpHasOperands;
  if (op->getNumSuccessors())
    mask |= kOpHasSuccessors;
  if (op->getNumRegions())
    mask |= kOpHasRegions;

  if (!nameInfo.stringIndex)
    nameInfo.stringIndex = tables.getStringIndex(op->getName().getStringRef());
  out.writeVarInt(*nameInfo.stringIndex);
  out.writeByte(mask);
  out.writeVarInt(tables.getAttrIndex(op->getLoc()));
  if (hasAttrs)
    out.writeVarInt(tables.getAttrIndex(attrs));
  if (hasProperties)
    out.writeVarInt(propertiesRef);
  if (mask & kOpHasResults) {
    out.writeVarInt(op->getNumResults());
    for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
      out.writeVarInt(tables.getTypeIndex(op->getResult(i).getType()));
  }
  if ((mask & kOpHasOperands) && failed(writeOperands(op, out)))
    return failure();
  if ((mask & kOpHasSuccessors) && failed(writeSuccessors(op, out)))
    return failure();
  for (OpResult result : op->getResults())
    defineValue(result);
  if (mask & kOpHasRegions) {
    out.writeVarInt(op->getNumRegions());
    for (Region &region : op->getRegions())
      if (failed(writeRegion(region, out)))
        return failure();
  }
  return success();
}

LogicalResult IRWriter::writeRegion(Region &region, EncodingWriter &out) {
  uint64_t numBlocks = 0;
  for (Block &block : region.getBlocks())
    blockIndexes.insert(&block, numBlocks++);
  out.writeVarInt(numBlocks);
  for (Block &block : region.getBlocks()) {
    out.writeVarInt(block.getNumArguments());
    for (BlockArgument arg : block.getArguments()) {
      out.writeVarInt(tables.getTypeIndex(arg.getType()));
      out.writeVarInt(tables.getAttrIndex(arg.getLoc()));
      defineValue(arg);
    }
  }
  for (Block &block : region.getBlocks()) {
    out.writeVarInt(block.getOperations().size());
    for (Operation &op : block) {
      // In a big module the entries the next op defines and looks up are
      // cache misses; their loads then overlap with writing this op.
      if (Operation *next = op.getNextNode()) {
        tables.prefetchAttr(next->getLoc());
        if (next->getNumResults())
          valueIds.prefetch(next->getResult(0).getAsOpaquePointer());
      }
      if (failed(writeOp(&op, out)))
        return failure();
    }
  }
  return success();
}

/// Writes section `id` holding `count` and then `body`. The parts go to
/// the stream from where they were built, without one more copy of the file.
static void writeSection(raw_ostream &os, Section id, uint64_t count,
                         StringRef body) {
  EncodingWriter head;
  head.writeByte(static_cast<uint8_t>(id));
  head.writeVarInt(getVarIntSize(count) + body.size());
  head.writeVarInt(count);
  StringRef headBytes = head.getBytes();
  os.write(headBytes.data(), headBytes.size());
  os.write(body.data(), body.size());
}

LogicalResult IRWriter::write(Operation *op, raw_ostream &os) {
  root = op;
  EncodingWriter ir;
  if (failed(writeOp(op, ir)))
    return failure();

  EncodingWriter strings;
  tables.writeStrings(strings);

  EncodingWriter head;
  head.writeBytes(StringRef(kMagic, sizeof(kMagic)));
  head.writeVarInt(static_cast<uint64_t>(version));
  StringRef headBytes = head.getBytes();
  os.write(headBytes.data(), headBytes.size());
  writeSection(os, Section::Strings, tables.getNumStrings(), strings.getBytes());
  writeSection(os, Section::Entries, tables.getNumEntries(),
               tables.getEntryBytes());
  writeSection(os, Section::Properties, numRecords, records.getBytes());
  // One op at the top.
  writeSection(os, Section::IR, 1, ir.getBytes());
  return success();
}

LogicalResult pelmo::writeBytecodeToFile(Operation *op, raw_ostream &os,
                                         const BytecodeWriterConfig &config) {
  if (config.version < static_cast<int64_t>(kMinSupportedVersion) ||
      config.version > static_cast<int64_t>(kCurrentVersion))
    return emitError(op->getLoc())
           << "unsupported bytecode version " << config.version
           << " (supported: " << kMinSupportedVersion << " to "
           << kCurrentVersion << ")";
  return IRWriter(config.version).write(op, os);
}
