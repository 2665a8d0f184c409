//===- OpAsmPrinter.h - Printer interfaces used by op and dialect hooks ---===//
//
// The textual printer is reached only through these interfaces: custom op
// printers receive an OpAsmPrinter, dialect attribute and type hooks a
// DialectAsmPrinter. The concrete printer lives in lib/pelmo/IR/AsmPrinter.cpp.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_OPASMPRINTER_H
#define PELMO_IR_OPASMPRINTER_H

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/Types.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

namespace pelmo {

class Block;
class BlockArgument;
class Location;
class NamedAttribute;
class Operation;
class Region;
class Value;
class ValueRange;
class TypeRange;

//===----------------------------------------------------------------------===//
// OpPrintingFlags
//===----------------------------------------------------------------------===//

/// Knobs of one print call. Cheap to copy; setters chain.
class OpPrintingFlags {
public:
  OpPrintingFlags() = default;

  /// Print every op in the generic form, ignoring custom printers.
  OpPrintingFlags &printGenericOpForm(bool enable = true) {
    genericForm = enable;
    return *this;
  }
  /// Print `loc(...)` after every op and block argument.
  OpPrintingFlags &printDebugInfo(bool enable = true) {
    debugInfo = enable;
    return *this;
  }
  OpPrintingFlags &enableDebugInfo(bool enable = true) {
    return printDebugInfo(enable);
  }
  /// Skip the verification the printer otherwise runs to decide whether
  /// custom printers may be trusted with the op (the caller verified it).
  OpPrintingFlags &assumeVerified(bool enable = true) {
    verified = enable;
    return *this;
  }

  bool shouldPrintGenericOpForm() const { return genericForm; }
  bool shouldPrintDebugInfo() const { return debugInfo; }
  bool shouldAssumeVerified() const { return verified; }

private:
  bool genericForm = false;
  bool debugInfo = false;
  bool verified = false;
};

//===----------------------------------------------------------------------===//
// AsmPrinter
//===----------------------------------------------------------------------===//

/// What every hook may print: punctuation and keywords straight to the
/// stream, plus types and attributes in their textual forms.
class AsmPrinter {
public:
  virtual ~AsmPrinter();

  virtual raw_ostream &getStream() const = 0;

  /// Full textual form of a type.
  virtual void printType(Type type) = 0;
  /// Full textual form of an attribute (with its ` : type` where it has one).
  virtual void printAttribute(Attribute attr) = 0;
  /// The attribute without a trailing ` : type` (`3`, `false`, `1.5`);
  /// attributes that carry no type print as with printAttribute.
  virtual void printAttributeWithoutType(Attribute attr) = 0;

  /// Alias printing. This printer defines no aliases, so these fail and the
  /// callers fall back to the full forms.
  virtual LogicalResult printAlias(Attribute attr);
  virtual LogicalResult printAlias(Type type);

  /// Shortest decimal that reads back to the same value, always with a point
  /// or an exponent (`0.0`, `2.5`, `1.0e-10`); `inf`, `-inf`, `nan` otherwise.
  virtual void printFloat(const APFloat &value);
  /// A bare identifier when `keyword` lexes as one, else a quoted string.
  virtual void printKeywordOrString(StringRef keyword);
  /// A double-quoted string literal with escapes.
  virtual void printString(StringRef text);
  /// `@name`, or `@"..."` when the name is not a bare identifier.
  virtual void printSymbolName(StringRef name);

  /// Sizes joined by "x" without blanks (`32x32x8`); dynamic sizes as `?`.
  void printDimensionList(ArrayRef<int64_t> shape);

  /// The attribute or type without its dialect prefix: the alias if there is
  /// one, else the class's own `print(AsmPrinter&)`, and the full form when
  /// that printed nothing.
  template <typename AttrOrType>
  void printStrippedAttrOrType(AttrOrType attrOrType) {
    if (succeeded(printAlias(attrOrType)))
      return;
    raw_ostream &os = getStream();
    uint64_t before = os.tell();
    printOwnForm(attrOrType, 0);
    if (os.tell() != before)
      return;
    printFull(attrOrType);
  }

  /// `-> type` or `-> (type, type)`; parentheses also for zero types and for
  /// a single function type.
  template <typename TypeRangeT> void printArrowTypeList(TypeRangeT &&types) {
    getStream() << "-> ";
    printResultTypeList(std::forward<TypeRangeT>(types));
  }
  /// Nothing when `types` is empty, else ` -> ...` as printArrowTypeList.
  template <typename TypeRangeT>
  void printOptionalArrowTypeList(TypeRangeT &&types) {
    if (std::begin(types) == std::end(types))
      return;
    getStream() << " ";
    printArrowTypeList(std::forward<TypeRangeT>(types));
  }
  /// `(inputs) -> results`, as a function type prints.
  template <typename InputRangeT, typename ResultRangeT>
  void printFunctionalType(InputRangeT &&inputs, ResultRangeT &&results) {
    raw_ostream &os = getStream();
    os << '(';
    printTypeListComma(inputs);
    os << ") ";
    printArrowTypeList(std::forward<ResultRangeT>(results));
  }

  /// Types joined by ", ".
  template <typename TypeRangeT> void printTypeListComma(TypeRangeT &&types) {
    bool first = true;
    for (auto type : types) {
      if (!first)
        getStream() << ", ";
      first = false;
      printType(type);
    }
  }

protected:
  AsmPrinter() = default;
  AsmPrinter(const AsmPrinter &) = delete;
  AsmPrinter &operator=(const AsmPrinter &) = delete;

private:
  // Prefer a class's own `print(AsmPrinter&)`; the int/long tag ranks it first.
  template <typename T>
  auto printOwnForm(T value, int)
      -> decltype(value.print(std::declval<AsmPrinter &>()), void()) {
    value.print(*this);
  }
  template <typename T> void printOwnForm(T, long) {}

  /// A lone function-type result still needs parentheses to read back.
  static bool isFunctionType(Type type);

  void printFull(Attribute attr) { printAttribute(attr); }
  void printFull(Type type) { printType(type); }

  template <typename TypeRangeT> void printResultTypeList(TypeRangeT &&types) {
    auto it = std::begin(types), end = std::end(types);
    bool parens = it == end;
    if (!parens) {
      auto next = it;
      ++next;
      parens = next != end || isFunctionType(*it);
    }
    if (parens)
      getStream() << '(';
    printTypeListComma(types);
    if (parens)
      getStream() << ')';
  }
};

//===----------------------------------------------------------------------===//
// OpAsmPrinter
//===----------------------------------------------------------------------===//

/// The printer handed to custom op printers. It knows the SSA names of the
/// values in scope and the current indentation.
class OpAsmPrinter : public AsmPrinter {
public:
  ~OpAsmPrinter() override;

  /// A newline followed by the current indentation.
  virtual void printNewline() = 0;
  virtual void increaseIndent() = 0;
  virtual void decreaseIndent() = 0;

  /// ` loc(...)` when locations are printed, else nothing.
  virtual void printOptionalLocationSpecifier(Location loc) = 0;

  /// The SSA name of a value: `%0`, `%arg1`, `%2#1`.
  virtual void printOperand(Value value) = 0;
  virtual void printOperand(Value value, raw_ostream &os) = 0;

  /// Operands joined by ", ".
  template <typename ContainerT> void printOperands(const ContainerT &values) {
    printOperands(std::begin(values), std::end(values));
  }
  template <typename IteratorT> void printOperands(IteratorT it, IteratorT end) {
    for (bool first = true; it != end; ++it, first = false) {
      if (!first)
        getStream() << ", ";
      printOperand(*it);
    }
  }

  /// `%arg0: i32` (the type omitted on request) with a trailing dictionary of
  /// argument attributes when there are any.
  virtual void printRegionArgument(BlockArgument arg,
                                   ArrayRef<NamedAttribute> argAttrs = {},
                                   bool omitType = false) = 0;

  /// `^bb1`.
  virtual void printSuccessor(Block *successor) = 0;
  /// `^bb1(%0 : i32)`.
  virtual void printSuccessorAndUseList(Block *successor,
                                        ValueRange operands) = 0;

  /// Nothing when no entry is left after dropping `elidedAttrs`, else a
  /// blank and `{a = 1 : i32, flag}`: entries in the given order, unit
  /// entries as their bare name.
  virtual void printOptionalAttrDict(ArrayRef<NamedAttribute> attrs,
                                     ArrayRef<StringRef> elidedAttrs = {}) = 0;
  /// As printOptionalAttrDict with ` attributes` before the braces.
  virtual void
  printOptionalAttrDictWithKeyword(ArrayRef<NamedAttribute> attrs,
                                   ArrayRef<StringRef> elidedAttrs = {}) = 0;

  /// A nested op in its custom form when it has a trusted one, else generic.
  virtual void printCustomOrGenericOp(Operation *op) = 0;
  /// The generic form of `op`, optionally without the quoted name.
  virtual void printGenericOp(Operation *op, bool printOpName = true) = 0;

  /// `{`, the blocks each on their own lines, then `}` at the current
  /// indentation (no blank before the brace: the caller writes it). The
  /// entry block's label is printed only when `printEntryBlockArgs` is set
  /// and it has arguments, or when it is empty and `printEmptyBlock` is set;
  /// a trailing terminator is left out unless `printBlockTerminators`.
  virtual void printRegion(Region &region, bool printEntryBlockArgs = true,
                           bool printBlockTerminators = true,
                           bool printEmptyBlock = false) = 0;
  /// Give the entry-block arguments of `region` the names of `namesToUse`
  /// (for ops whose syntax names region arguments after their operands).
  virtual void shadowRegionArgs(Region &region, ValueRange namesToUse) = 0;

  /// `(operand types) -> result types` of `op`.
  void printFunctionalType(Operation *op);
  using AsmPrinter::printFunctionalType;

  virtual const OpPrintingFlags &getPrintingFlags() const = 0;

protected:
  OpAsmPrinter() = default;
};

/// The printer handed to a dialect's printAttribute / printType hooks. The
/// framework has already written `#ns.` / `!ns.` (or the `<` of the bracketed
/// form): the hook writes the body only.
class DialectAsmPrinter : public AsmPrinter {
public:
  ~DialectAsmPrinter() override;

protected:
  DialectAsmPrinter() = default;
};

//===----------------------------------------------------------------------===//
// Streaming
//===----------------------------------------------------------------------===//
//
// Templates over the printer class so that `p << "x" << value` keeps the
// static type of `p` (an OpAsmPrinter stays one across the chain). The text
// forwarders are `inline` so that they inline into the printers, where the
// lengths of literals are known.

namespace detail {
template <typename P>
using IfAsmPrinter =
    std::enable_if_t<std::is_base_of<AsmPrinter, P>::value, P &>;
template <typename P>
using IfOpAsmPrinter =
    std::enable_if_t<std::is_base_of<OpAsmPrinter, P>::value, P &>;
// Names `T` through a dependent context, so a by-value parameter of a type
// that is only declared here is checked when the template is used.
template <typename T, typename P> struct DependentType {
  using type = T;
};
} // namespace detail

template <typename P>
inline detail::IfAsmPrinter<P> operator<<(P &p, StringRef text) {
  p.getStream() << text;
  return p;
}
template <typename P>
inline detail::IfAsmPrinter<P> operator<<(P &p, const char *text) {
  p.getStream() << text;
  return p;
}
template <typename P>
inline detail::IfAsmPrinter<P> operator<<(P &p, const std::string &text) {
  p.getStream() << text;
  return p;
}
template <typename P> inline detail::IfAsmPrinter<P> operator<<(P &p, char c) {
  p.getStream() << c;
  return p;
}
#define PELMO_ASMPRINTER_STREAM_NUMBER(T)                                      \
  template <typename P>                                                        \
  inline detail::IfAsmPrinter<P> operator<<(P &p, T value) {                   \
    p.getStream() << value;                                                    \
    return p;                                                                  \
  }
PELMO_ASMPRINTER_STREAM_NUMBER(int)
PELMO_ASMPRINTER_STREAM_NUMBER(unsigned)
PELMO_ASMPRINTER_STREAM_NUMBER(long)
PELMO_ASMPRINTER_STREAM_NUMBER(unsigned long)
PELMO_ASMPRINTER_STREAM_NUMBER(long long)
PELMO_ASMPRINTER_STREAM_NUMBER(unsigned long long)
PELMO_ASMPRINTER_STREAM_NUMBER(double)
#undef PELMO_ASMPRINTER_STREAM_NUMBER

template <typename P> detail::IfAsmPrinter<P> operator<<(P &p, bool) = delete;

template <typename P> detail::IfAsmPrinter<P> operator<<(P &p, Type type) {
  p.printType(type);
  return p;
}
template <typename P>
detail::IfAsmPrinter<P> operator<<(P &p, Attribute attr) {
  p.printAttribute(attr);
  return p;
}
template <typename P>
detail::IfAsmPrinter<P> operator<<(P &p, const APFloat &value) {
  p.printFloat(value);
  return p;
}
/// Types joined by ", ".
template <typename P>
detail::IfAsmPrinter<P> operator<<(P &p, ArrayRef<Type> types) {
  p.printTypeListComma(types);
  return p;
}
template <typename P>
detail::IfAsmPrinter<P> operator<<(P &p, const TypeRange &types) {
  p.printTypeListComma(types);
  return p;
}

template <typename P>
detail::IfOpAsmPrinter<P>
operator<<(P &p, typename detail::DependentType<Value, P>::type value) {
  p.printOperand(value);
  return p;
}
/// Values joined by ", " (also reached by OperandRange and ResultRange).
template <typename P>
detail::IfOpAsmPrinter<P> operator<<(P &p, const ValueRange &values) {
  p.printOperands(values);
  return p;
}
template <typename P>
detail::IfOpAsmPrinter<P> operator<<(P &p, Block *successor) {
  p.printSuccessor(successor);
  return p;
}

//===----------------------------------------------------------------------===//
// Helpers shared by op printers
//===----------------------------------------------------------------------===//

/// `[%n, 64]`: entries of `staticValues` in order, an entry equal to the
/// dynamic marker (INT64_MIN) standing for the next value of `values`.
/// Entries flagged in `scalables` print in brackets (`[4]`). A marker with
/// no value left prints as `?` instead of reading past the range, and
/// values left over after the last marker are not printed (the verifier
/// reports such mismatches).
void printDynamicIndexList(OpAsmPrinter &printer, Operation *op,
                           ValueRange values, ArrayRef<int64_t> staticValues,
                           ArrayRef<bool> scalables = {});

} // namespace pelmo

#endif // PELMO_IR_OPASMPRINTER_H
