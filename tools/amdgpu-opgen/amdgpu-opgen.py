#!/usr/bin/env python3
"""Generates the routine members of op classes from an op definition file.

An op definition file (.opdef) describes one op family: its ops' operand
groups, properties, results, traits and rules, and the constraints they use.
From it this script writes

  <Family>.h.inc    the op classes, their properties records and adaptors,
  <Family>.cpp.inc  the constraint checkers and the generated members,
  <Family>.ops.inc  the qualified op class names, comma-separated, in
                    definition order (for Dialect::addOperations<...>).

The generated members forward to the templates of amdgpu/OpSupport.h; the
members written by hand (parse, print, verify, ...) are only declared.

Definition files are line-oriented: a statement starts with a keyword as the
first word of a line and runs on over any following lines that do not;
strings are double-quoted and may span lines; '#' starts a comment.

  dialect <name> checkers <Prefix>   op names are "<name>.<mnemonic>"; checkers
                                     are named ..._constraint_<Prefix><N>
  namespace <C++ namespace>
  include "<file>"                   another definition file (constraints)
  cppinclude "<header>"              a header the generated header needs
  type <Name> <N|inline> "<description>" "<predicate over $_self, a Type>"
  attr <Name> <N> "<description>" <AttrClass> ["<predicate over $_self>"]
  op <Class> <mnemonic>
    traits <Trait>, <Trait>(<argument>), ...    in declared order
    operand | optional | variadic <name> <TypeConstraint>
    property <name> <kind> required|optional|default <VALUE> <AttrConstraint>
             kind: bool, i32, unit, type, i64array, any, enum <AttrClass> <Enum>
    result <name> <TypeConstraint>
    rule same-type|same-element-type|same-shape <value names...>
    verify | canonicalize | fold       hand-written members the op has
    effect-summary                     a hand-written hasOnlyReadEffects() (with
                                       MemoryEffect), which spares the dead-op
                                       test the listing of the effects
    no-effects                         the op touches no memory: getEffects
                                       and hasOnlyReadEffects are generated
    inferred-type "<C++ Type over context>"
                                       inferReturnTypes() gives this one type
                                       whatever the operands (with InferType)
    custom-form-check                  a hand-written customFormHolds(), asked
                                       by the generated hasCustomForm() about
                                       ops the definition's shape admits
    declare "<member declaration>"     further hand-written members

Operand and property statements together, in their written order, are the
op's declared order (builder arguments, property checks); slot order is the
byte order of the property names. An attribute constraint's predicate states
only what its class does not guarantee; the adaptor's verify checks just that.

Usage: amdgpu-opgen.py INPUT --header OUT --source OUT [--op-list OUT]
"""

import argparse
import os
import re
import sys

# Keywords that start a statement when they are the first word of a line.
TOP_KEYWORDS = {"dialect", "namespace", "include", "cppinclude", "type", "attr", "op"}
OP_KEYWORDS = {"traits", "operand", "optional", "variadic", "property", "result",
               "rule", "verify", "canonicalize", "fold", "effect-summary", "no-effects",
               "inferred-type", "custom-form-check", "declare"}


class DefinitionError(Exception):
    pass


def fail(where, message):
    raise DefinitionError("%s: error: %s" % (where, message))


#===------------------------------------------------------------------------===#
# Reading definition files
#===------------------------------------------------------------------------===#

class Token:
    def __init__(self, text, quoted, line, first_on_line):
        self.text = text
        self.quoted = quoted
        self.line = line
        self.first_on_line = first_on_line


def tokenize(path, text):
    """Words and double-quoted strings (which may span lines); '#' starts a
    comment outside strings."""
    tokens = []
    i, line, line_start_seen = 0, 1, False
    while i < len(text):
        c = text[i]
        if c == "\n":
            line += 1
            line_start_seen = False
            i += 1
        elif c.isspace():
            i += 1
        elif c == "#":
            while i < len(text) and text[i] != "\n":
                i += 1
        elif c == '"':
            start_line = line
            j = i + 1
            while j < len(text) and text[j] != '"':
                if text[j] == "\n":
                    line += 1
                j += 1
            if j >= len(text):
                fail("%s:%d" % (path, start_line), "unterminated string")
            body = " ".join(part.strip() for part in text[i + 1:j].split("\n"))
            tokens.append(Token(body, True, start_line, not line_start_seen))
            line_start_seen = True
            i = j + 1
        else:
            j = i
            while j < len(text) and not text[j].isspace() and text[j] not in '#"':
                j += 1
            tokens.append(Token(text[i:j], False, line, not line_start_seen))
            line_start_seen = True
            i = j
    return tokens


def statements(path, tokens):
    """Groups tokens into statements: a keyword first on its line starts one,
    every other token continues the current one."""
    result = []
    for token in tokens:
        starts = (token.first_on_line and not token.quoted and
                  token.text in TOP_KEYWORDS | OP_KEYWORDS)
        if starts:
            result.append([token])
        elif not result:
            fail("%s:%d" % (path, token.line), "expected a statement, found '%s'" % token.text)
        else:
            result[-1].append(token)
    return result


class TypeConstraint:
    def __init__(self, name, number, description, predicate, where):
        self.name, self.number, self.description = name, number, description
        self.predicate, self.where = predicate, where

    def function_name(self, prefix):
        if self.number is None:
            return "verify%sType" % self.name
        return "__pelmo_vuk_local_type_constraint_%s%d" % (prefix, self.number)


class AttrConstraint:
    def __init__(self, name, number, description, attr_class, predicate, where):
        self.name, self.number, self.description = name, number, description
        self.attr_class, self.predicate, self.where = attr_class, predicate, where

    def function_name(self, prefix):
        return "__pelmo_vuk_local_attr_constraint_%s%d" % (prefix, self.number)


class Operand:
    def __init__(self, name, group, constraint):
        self.name, self.group, self.constraint = name, group, constraint

    @property
    def is_variable(self):
        return self.group != "single"


class PropertyKind:
    """A property kind: its slot class, its typed value and its support type."""

    def __init__(self, name, attr_class, value_type, support, zero):
        self.name, self.attr_class, self.value_type = name, attr_class, value_type
        self.support, self.zero = support, zero


def property_kind(kind, enum_args):
    if kind == "bool":
        return PropertyKind(kind, "BoolAttr", "bool", "opsupport::BoolProperty", "false")
    if kind == "i32":
        return PropertyKind(kind, "IntegerAttr", "uint32_t", "opsupport::I32Property", "0")
    if kind == "unit":
        return PropertyKind(kind, "UnitAttr", "bool", "opsupport::UnitProperty", "false")
    if kind == "type":
        return PropertyKind(kind, "TypeAttr", "Type", "opsupport::TypeProperty", "Type()")
    if kind == "i64array":
        return PropertyKind(kind, "DenseI64ArrayAttr", "ArrayRef<int64_t>",
                            "opsupport::I64ArrayProperty", "ArrayRef<int64_t>()")
    if kind == "any":
        return PropertyKind(kind, "Attribute", "Attribute", "opsupport::AnyProperty",
                            "Attribute()")
    if kind == "enum":
        attr_class, enum_type = enum_args
        return PropertyKind(kind, attr_class, enum_type,
                            "opsupport::EnumProperty<%s, %s>" % (attr_class, enum_type),
                            "%s()" % enum_type)
    return None


class Property:
    def __init__(self, name, kind, presence, default, constraint):
        self.name, self.kind, self.presence = name, kind, presence
        self.default, self.constraint = default, constraint

    @property
    def default_value(self):
        """The default as a C++ value of the property's typed form."""
        return self.default

    @property
    def has_typed_value(self):
        """Required and defaulted properties of a typed kind read as a plain value."""
        return self.kind.name not in ("unit", "any") and self.presence != "optional"

    @property
    def plain_type(self):
        """The parameter type of the plain-value builder forms."""
        if self.kind.name == "unit":
            return "bool"
        if self.has_typed_value:
            return self.kind.value_type
        return self.kind.attr_class


class Result:
    def __init__(self, name, constraint):
        self.name, self.constraint = name, constraint


class Rule:
    MESSAGES = {"same-type": "type", "same-element-type": "element type",
                "same-shape": "shape"}
    HELPERS = {"same-type": "opsupport::allSameType",
               "same-element-type": "opsupport::allSameElementType",
               "same-shape": "opsupport::allSameShape"}

    def __init__(self, kind, names):
        self.kind, self.names = kind, names

    @property
    def message(self):
        return "failed to verify that all of {%s} have same %s" % (
            ", ".join(self.names), self.MESSAGES[self.kind])


class Trait:
    def __init__(self, name, argument):
        self.name, self.argument = name, argument


# Where the templates of amdgpu/OpSupport.h live.
SUPPORT_NAMESPACE = "pelmo::amdgpu::opsupport"

# The traits an op may list: the C++ trait, and the header declaring it.
TRAITS = {
    "ZeroRegions": ("OpTrait::ZeroRegions", None),
    "OneResult": ("OpTrait::OneResult", None),
    "OneTypedResult": ("OpTrait::OneTypedResult<{}>::Impl", None),
    "ZeroResults": ("OpTrait::ZeroResults", None),
    "ZeroSuccessors": ("OpTrait::ZeroSuccessors", None),
    "ZeroOperands": ("OpTrait::ZeroOperands", None),
    "OneOperand": ("OpTrait::OneOperand", None),
    "NOperands": ("OpTrait::NOperands<{}>::Impl", None),
    "AtLeastNOperands": ("OpTrait::AtLeastNOperands<{}>::Impl", None),
    "VariadicOperands": ("OpTrait::VariadicOperands", None),
    "AttrSizedOperandSegments": ("OpTrait::AttrSizedOperandSegments", None),
    "OpInvariants": ("OpTrait::OpInvariants", None),
    "SameTypeOperands": ("OpTrait::SameTypeOperands", None),
    "Bytecode": ("BytecodeOpInterface::Trait", "pelmo/Interfaces/BytecodeOpInterface.h"),
    "ConditionallySpeculatable": ("ConditionallySpeculatable::Trait",
                                  "pelmo/Interfaces/SideEffectInterfaces.h"),
    "AlwaysSpeculatable": ("OpTrait::AlwaysSpeculatableImplTrait",
                           "pelmo/Interfaces/SideEffectInterfaces.h"),
    "MemoryEffect": ("MemoryEffectOpInterface::Trait",
                     "pelmo/Interfaces/SideEffectInterfaces.h"),
    "InferType": ("InferTypeOpInterface::Trait", "pelmo/Interfaces/InferTypeOpInterface.h"),
    "ReifyShape": ("ReifyRankedShapedTypeOpInterface::Trait",
                   "pelmo/Interfaces/ReifyRankedShapedTypeOpInterface.h"),
    "ViewLike": ("ViewLikeOpInterface::Trait", "pelmo/Interfaces/ViewLikeInterface.h"),
}
TRAITS_WITH_ARGUMENT = {"OneTypedResult", "NOperands", "AtLeastNOperands"}


class Op:
    def __init__(self, class_name, mnemonic, where):
        self.class_name, self.mnemonic, self.where = class_name, mnemonic, where
        self.traits = []
        self.arguments = []  # operands and properties in declared order
        self.results = []
        self.rules = []
        self.verify = self.canonicalize = self.fold = False
        self.effect_summary = False
        self.no_effects = False
        self.inferred_type = None
        self.custom_form_check = False
        self.declarations = []

    @property
    def operands(self):
        return [a for a in self.arguments if isinstance(a, Operand)]

    @property
    def properties(self):
        return [a for a in self.arguments if isinstance(a, Property)]

    @property
    def slots(self):
        """Properties in slot order: the byte order of their names."""
        return sorted(self.properties, key=lambda p: p.name.encode())

    def has_trait(self, name):
        return any(t.name == name for t in self.traits)

    @property
    def has_record(self):
        """Ops with inherent attributes keep a properties record."""
        return bool(self.properties) or self.has_segments

    @property
    def has_segments(self):
        return self.has_trait("AttrSizedOperandSegments")

    @property
    def infers(self):
        return self.has_trait("InferType")

    @property
    def has_plain_forms(self):
        return any(p.plain_type != p.kind.attr_class for p in self.properties)

    @property
    def segment_sizes_place(self):
        """Slots whose names sort before "operandSegmentSizes" in byte order."""
        return sum(1 for p in self.properties if p.name.encode() < b"operandSegmentSizes")

    @property
    def attribute_names(self):
        names = [p.name for p in self.slots]
        if self.has_segments:
            names.append("operandSegmentSizes")
        return names


class Family:
    def __init__(self):
        self.dialect = None
        self.checker_prefix = None
        self.namespace = None
        self.cxx_includes = []
        self.type_constraints = {}
        self.attr_constraints = {}
        self.ops = []


def words(statement, count, where, form):
    if len(statement) != count:
        fail(where, "expected '%s'" % form)
    return [t.text for t in statement]


def parse_file(path, family, seen):
    path = os.path.abspath(path)
    if path in seen:
        return
    seen.add(path)
    with open(path) as f:
        text = f.read()
    op = None
    for statement in statements(path, tokenize(path, text)):
        keyword = statement[0].text
        where = "%s:%d" % (path, statement[0].line)
        args = statement[1:]
        if keyword in OP_KEYWORDS:
            if op is None:
                fail(where, "'%s' outside an op" % keyword)
            parse_op_statement(family, op, keyword, args, where)
            continue
        op = None
        if keyword == "dialect":
            _, name, checkers, prefix = words(statement, 4, where,
                                               "dialect <name> checkers <Prefix>")
            if checkers != "checkers":
                fail(where, "expected 'checkers' after the dialect name")
            family.dialect, family.checker_prefix = name, prefix
        elif keyword == "namespace":
            family.namespace = words(statement, 2, where, "namespace <C++ namespace>")[1]
        elif keyword == "include":
            name = words(statement, 2, where, 'include "<file>"')[1]
            parse_file(os.path.join(os.path.dirname(path), name), family, seen)
        elif keyword == "cppinclude":
            family.cxx_includes.append(words(statement, 2, where, 'cppinclude "<header>"')[1])
        elif keyword == "type":
            parse_type_constraint(family, args, where)
        elif keyword == "attr":
            parse_attr_constraint(family, args, where)
        elif keyword == "op":
            class_name, mnemonic = words(statement, 3, where, "op <Class> <mnemonic>")[1:]
            if any(o.class_name == class_name for o in family.ops):
                fail(where, "op class '%s' defined twice" % class_name)
            op = Op(class_name, mnemonic, where)
            family.ops.append(op)


def parse_number(text, where, allow_inline):
    if allow_inline and text == "inline":
        return None
    if not text.isdigit():
        fail(where, "expected a checker number%s, found '%s'" %
             (" or 'inline'" if allow_inline else "", text))
    return int(text)


def parse_type_constraint(family, args, where):
    if len(args) != 4 or not args[2].quoted or not args[3].quoted:
        fail(where, 'expected: type <Name> <number|inline> "<description>" "<predicate>"')
    name = args[0].text
    if name in family.type_constraints:
        fail(where, "type constraint '%s' defined twice" % name)
    number = parse_number(args[1].text, where, True)
    for other in family.type_constraints.values():
        if number is not None and other.number == number:
            fail(where, "type checker number %d used twice" % number)
    family.type_constraints[name] = TypeConstraint(name, number, args[2].text,
                                                   args[3].text, where)


def parse_attr_constraint(family, args, where):
    if len(args) not in (4, 5) or not args[2].quoted or (len(args) == 5 and not args[4].quoted):
        fail(where, 'expected: attr <Name> <number> "<description>" <Class> ["<predicate>"]')
    name = args[0].text
    if name in family.attr_constraints:
        fail(where, "attribute constraint '%s' defined twice" % name)
    number = parse_number(args[1].text, where, False)
    for other in family.attr_constraints.values():
        if other.number == number:
            fail(where, "attribute checker number %d used twice" % number)
    predicate = args[4].text if len(args) == 5 else None
    family.attr_constraints[name] = AttrConstraint(name, number, args[2].text, args[3].text,
                                                   predicate, where)


def lookup(table, name, what, where):
    if name not in table:
        fail(where, "unknown %s constraint '%s'" % (what, name))
    return table[name]


def parse_traits(args, where):
    text = " ".join(t.text for t in args)
    traits = []
    for item in [part.strip() for part in text.split(",")]:
        match = re.fullmatch(r"(\w+)(?:\(([^()]*)\))?", item)
        if not match:
            fail(where, "malformed trait '%s'" % item)
        name, argument = match.group(1), match.group(2)
        if name not in TRAITS:
            fail(where, "unknown trait '%s'" % name)
        if (argument is not None) != (name in TRAITS_WITH_ARGUMENT):
            fail(where, "trait '%s' %s an argument" %
                 (name, "takes" if name in TRAITS_WITH_ARGUMENT else "takes no"))
        traits.append(Trait(name, argument))
    return traits


def parse_op_statement(family, op, keyword, args, where):
    texts = [t.text for t in args]
    if keyword == "traits":
        if op.traits:
            fail(where, "traits given twice")
        op.traits = parse_traits(args, where)
    elif keyword in ("operand", "optional", "variadic"):
        if len(texts) != 2:
            fail(where, "expected '%s <name> <TypeConstraint>'" % keyword)
        group = "single" if keyword == "operand" else keyword
        constraint = lookup(family.type_constraints, texts[1], "type", where)
        op.arguments.append(Operand(texts[0], group, constraint))
    elif keyword == "property":
        parse_property(family, op, texts, where)
    elif keyword == "result":
        if len(texts) != 2:
            fail(where, "expected 'result <name> <TypeConstraint>'")
        op.results.append(Result(texts[0], lookup(family.type_constraints, texts[1],
                                                  "type", where)))
    elif keyword == "rule":
        if len(texts) < 3 or texts[0] not in Rule.MESSAGES:
            fail(where, "expected 'rule <same-type|same-element-type|same-shape> <names...>'")
        op.rules.append(Rule(texts[0], texts[1:]))
    elif keyword in ("verify", "canonicalize", "fold"):
        if texts:
            fail(where, "'%s' takes no arguments" % keyword)
        setattr(op, keyword, True)
    elif keyword == "effect-summary":
        if texts:
            fail(where, "'%s' takes no arguments" % keyword)
        op.effect_summary = True
    elif keyword == "no-effects":
        if texts:
            fail(where, "'%s' takes no arguments" % keyword)
        op.no_effects = True
    elif keyword == "custom-form-check":
        if texts:
            fail(where, "'%s' takes no arguments" % keyword)
        op.custom_form_check = True
    elif keyword == "inferred-type":
        if len(args) != 1 or not args[0].quoted:
            fail(where, "expected 'inferred-type \"<C++ Type over context>\"'")
        op.inferred_type = args[0].text
    elif keyword == "declare":
        if len(args) != 1 or not args[0].quoted:
            fail(where, "expected 'declare \"<member declaration>\"'")
        op.declarations.append(args[0].text)


def parse_property(family, op, texts, where):
    form = ("property <name> <kind> <required|optional|default VALUE> <AttrConstraint>; "
            "the kind 'enum' takes <AttrClass> <EnumType>")
    if len(texts) < 4:
        fail(where, "expected '%s'" % form)
    name, kind_name, rest = texts[0], texts[1], texts[2:]
    enum_args = None
    if kind_name == "enum":
        if len(rest) < 4:
            fail(where, "expected '%s'" % form)
        enum_args, rest = rest[:2], rest[2:]
    kind = property_kind(kind_name, enum_args)
    if kind is None:
        fail(where, "unknown property kind '%s'" % kind_name)
    default = None
    if rest[0] == "default":
        if len(rest) != 3:
            fail(where, "expected '%s'" % form)
        presence, default, constraint_name = "default", rest[1], rest[2]
    elif rest[0] in ("required", "optional") and len(rest) == 2:
        presence, constraint_name = rest
    else:
        fail(where, "expected '%s'" % form)
    if kind_name == "unit" and presence != "optional":
        fail(where, "a unit property is always optional")
    if kind_name == "any" and presence == "default":
        fail(where, "a property of any attribute has no default")
    constraint = lookup(family.attr_constraints, constraint_name, "attribute", where)
    if any(a.name == name for a in op.arguments):
        fail(where, "'%s' declared twice" % name)
    op.arguments.append(Property(name, kind, presence, default, constraint))


#===------------------------------------------------------------------------===#
# Checking an op's data
#===------------------------------------------------------------------------===#

STRUCTURAL = {"ZeroRegions", "OneResult", "OneTypedResult", "ZeroResults", "ZeroSuccessors",
              "ZeroOperands", "OneOperand", "NOperands", "AtLeastNOperands",
              "VariadicOperands", "AttrSizedOperandSegments", "OpInvariants"}


def check_op(family, op):
    where = op.where
    if not op.traits:
        fail(where, "op '%s' lists no traits" % op.class_name)
    singles = sum(1 for o in op.operands if not o.is_variable)
    variables = sum(1 for o in op.operands if o.is_variable)

    # The structural traits come first, in the fixed order of the record.
    if len(op.results) == 0:
        result_traits = ["ZeroResults"]
    elif len(op.results) == 1:
        result_traits = ["OneResult", "OneTypedResult"]
    else:
        fail(where, "op '%s' has more than one result" % op.class_name)
    if variables == 0:
        count_trait = {0: "ZeroOperands", 1: "OneOperand"}.get(singles, "NOperands")
    else:
        count_trait = "AtLeastNOperands" if singles else "VariadicOperands"
    expected = (["ZeroRegions"] + result_traits + ["ZeroSuccessors", count_trait] +
                (["AttrSizedOperandSegments"] if op.has_segments else []) + ["OpInvariants"])
    leading = [t.name for t in op.traits[:len(expected)]]
    if leading != expected:
        fail(where, "op '%s' must begin its traits with %s, found %s" %
             (op.class_name, ", ".join(expected), ", ".join(leading)))
    for trait in op.traits[len(expected):]:
        if trait.name in STRUCTURAL:
            fail(where, "structural trait '%s' out of place in op '%s'" %
                 (trait.name, op.class_name))
    count = op.traits[len(result_traits) + 2]
    if count.name in ("NOperands", "AtLeastNOperands") and count.argument != str(singles):
        fail(where, "op '%s' has %d single operands but lists %s(%s)" %
             (op.class_name, singles, count.name, count.argument))
    if variables > 1 and not op.has_segments:
        fail(where, "op '%s' has %d optional or variadic operand groups and needs "
                    "AttrSizedOperandSegments" % (op.class_name, variables))
    if op.has_record and not op.has_trait("Bytecode"):
        fail(where, "op '%s' has a properties record but no Bytecode trait" % op.class_name)
    if op.effect_summary and not op.has_trait("MemoryEffect"):
        fail(where, "op '%s' has an effect summary but no MemoryEffect trait" % op.class_name)
    if op.no_effects and not op.has_trait("MemoryEffect"):
        fail(where, "op '%s' declares no effects but has no MemoryEffect trait" % op.class_name)
    if op.no_effects and op.effect_summary:
        fail(where, "op '%s' has both an effect summary and no effects" % op.class_name)
    if op.inferred_type is not None and not op.infers:
        fail(where, "op '%s' has an inferred type but no InferType trait" % op.class_name)
    if op.inferred_type is not None and len(op.results) != 1:
        fail(where, "op '%s' has an inferred type but not one result" % op.class_name)
    if not op.has_record and op.has_trait("Bytecode"):
        fail(where, "op '%s' has no properties record to write in bytecode" % op.class_name)

    names = [a.name for a in op.arguments] + [r.name for r in op.results]
    for name in names:
        if names.count(name) > 1 and name in [a.name for a in op.arguments if isinstance(a, Property)]:
            fail(where, "'%s' names a property and another value" % name)
    values = {o.name: o for o in op.operands}
    values.update({r.name: r for r in op.results})
    for rule in op.rules:
        for name in rule.names:
            value = values.get(name)
            if value is None:
                fail(where, "rule of op '%s' names unknown value '%s'" % (op.class_name, name))
            if isinstance(value, Operand) and value.is_variable:
                fail(where, "rule of op '%s' names the operand group '%s'" % (op.class_name, name))
    for prop in op.properties:
        if prop.default is not None and prop.kind.name in ("i64array", "type"):
            fail(where, "property '%s': defaults of kind %s are not supported" %
                 (prop.name, prop.kind.name))


#===------------------------------------------------------------------------===#
# Naming
#===------------------------------------------------------------------------===#

def camel(name):
    """`boundsCheck` -> `BoundsCheck`, `row_mask` -> `RowMask`."""
    parts = name.split("_")
    return "".join(part[:1].upper() + part[1:] for part in parts if part)


def adaptor_base(op):
    return "%sGenericAdaptorBase" % op.class_name


def substitute(predicate, self_expr):
    return predicate.replace("$_self", self_expr)


#===------------------------------------------------------------------------===#
# Text emission helpers
#===------------------------------------------------------------------------===#

class Writer:
    def __init__(self):
        self.lines = []
        self.depth = 0

    def line(self, text=""):
        self.lines.append(("  " * self.depth + text) if text else "")

    def indent(self):
        self.depth += 1

    def dedent(self):
        self.depth -= 1

    def call(self, head, params, tail, width=96):
        """`head(params...)tail`, wrapped at commas when the line is long:
        continuation lines are indented four further."""
        single = "%s(%s)%s" % (head, ", ".join(params), tail)
        if len("  " * self.depth + single) <= width or not params:
            self.line(single)
            return
        indent = "  " * self.depth + "    "
        current = head + "("
        lines = []
        for i, param in enumerate(params):
            item = param + ("," if i + 1 < len(params) else ")" + tail)
            candidate = current + ("" if current.endswith("(") else " ") + item
            if len(indent + candidate) > width and not current.endswith("("):
                lines.append(current)
                current = item
            else:
                current = candidate
        lines.append(current)
        self.line(lines[0])
        for text in lines[1:]:
            self.lines.append(indent + text)

    def text(self):
        return "\n".join(self.lines) + "\n"


def cxx_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def join_params(params):
    return ", ".join(params)


#===------------------------------------------------------------------------===#
# Builders: parameter lists
#===------------------------------------------------------------------------===#

class Param:
    def __init__(self, cxx_type, name, default=None):
        self.cxx_type, self.name, self.default = cxx_type, name, default

    def declare(self, with_default):
        separator = "" if self.cxx_type.endswith("&") else " "
        text = "%s%s%s" % (self.cxx_type, separator, self.name)
        if with_default and self.default is not None:
            text += " = " + self.default
        return text


def result_param_names(op):
    taken = {a.name for a in op.arguments}
    return [r.name + "Type" if r.name in taken else r.name for r in op.results]


# The parameters every build form starts with.
BUILD_PREFIX_NAMES = ("builder", "state")


def param_name(arg):
    """An argument's parameter name, clear of the builder and state parameters
    (an accessor's operand is called `state`)."""
    return arg.name + "Value" if arg.name in BUILD_PREFIX_NAMES else arg.name


def argument_params(op, plain):
    params = []
    for arg in op.arguments:
        name = param_name(arg)
        if isinstance(arg, Operand):
            if arg.group == "single":
                params.append(Param("Value", name))
            elif arg.group == "optional":
                params.append(Param("Value", name, "{}"))
            else:
                params.append(Param("ValueRange", name, "{}"))
            continue
        if not plain or arg.plain_type == arg.kind.attr_class:
            params.append(Param(arg.kind.attr_class, name,
                                None if arg.presence == "required" else "{}"))
        elif arg.kind.name == "unit":
            params.append(Param("bool", name, "false"))
        else:
            params.append(Param(arg.plain_type, name,
                                arg.default if arg.presence == "default" else None))
    return params


def trailing_defaults(params):
    """Default arguments for the longest tail of parameters that all have one."""
    with_defaults = [False] * len(params)
    for i in range(len(params) - 1, -1, -1):
        if params[i].default is None:
            break
        with_defaults[i] = True
    return with_defaults


class BuildForm:
    """One build overload: its parameters and how its body fills the state."""

    def __init__(self, number, params, defaults):
        self.number, self.params, self.defaults = number, params, defaults

    def declaration(self, prefix, with_defaults):
        return prefix + [p.declare(with_defaults and d)
                         for p, d in zip(self.params, self.defaults)]


def build_forms(op):
    results = [Param("Type", n) for n in result_param_names(op)]
    type_list = [Param("TypeRange", "resultTypes")]
    forms = []

    def add(number, params, defaults=False):
        flags = trailing_defaults(params) if defaults else [False] * len(params)
        forms.append(BuildForm(number, params, flags))

    add(1, results + argument_params(op, False))
    if op.infers:
        add(2, argument_params(op, False))
    add(3, type_list + argument_params(op, False))
    if op.has_plain_forms:
        add(4, results + argument_params(op, True), True)
        if op.infers:
            add(5, argument_params(op, True), True)
        add(6, type_list + argument_params(op, True), True)
    operands = [Param("ValueRange", "operands")]
    attributes = [Param("ArrayRef<NamedAttribute>", "attributes")]
    record = [Param("const Properties &", "properties")]
    discardable = [Param("ArrayRef<NamedAttribute>", "discardableAttributes")]
    add(7, type_list + operands + attributes)
    if op.infers:
        add(8, operands + attributes)
    add(9, type_list + operands + record + discardable)
    if op.infers:
        add(10, operands + record + discardable)
    return forms


BUILD_PREFIX = ["OpBuilder &builder", "OperationState &state"]


#===------------------------------------------------------------------------===#
# The header: properties records, adaptors, op classes
#===------------------------------------------------------------------------===#

def emit_properties_record(w, op):
    if not op.has_record:
        w.line("using Properties = EmptyProperties;")
        return
    w.line("/// One slot per property, in slot order; then the operand segment sizes.")
    if op.properties:
        w.line("/// Declared order: %s." % ", ".join(p.name for p in op.properties))
    w.line("struct Properties {")
    w.indent()
    segments = len(op.operands) if op.has_segments else 0
    w.line("static constexpr unsigned kNumOperandSegments = %d;" % segments)
    w.line()
    for prop in op.slots:
        w.line("%s %s;" % (prop.kind.attr_class, prop.name))
    if segments:
        w.line("std::array<int32_t, %d> operandSegmentSizes = {};" % segments)
    w.line()
    members = [p.name for p in op.slots] + (["operandSegmentSizes"] if segments else [])
    w.line("bool operator==(const Properties &other) const {")
    w.indent()
    for i, member in enumerate(members):
        text = "%s == other.%s" % (member, member)
        w.line(("return " if i == 0 else "       ") + text +
               (" &&" if i + 1 < len(members) else ";"))
    w.dedent()
    w.line("}")
    w.line("bool operator!=(const Properties &other) const { return !(*this == other); }")
    w.dedent()
    w.line("};")


def property_getters(w, op, props_expr, const):
    suffix = " const" if const else ""
    for prop in op.properties:
        kind, accessor = prop.kind, camel(prop.name)
        slot = "%s.%s" % (props_expr, prop.name)
        w.line("%s get%sAttr()%s { return %s; }" % (kind.attr_class, accessor, suffix, slot))
        if kind.name == "unit":
            w.line("bool get%s()%s { return bool(%s); }" % (accessor, suffix, slot))
        elif kind.name == "any" and prop.presence == "required":
            w.line("Attribute get%s()%s { return %s; }" % (accessor, suffix, slot))
        elif prop.presence == "optional":
            w.line("std::optional<%s> get%s()%s {" % (kind.value_type, accessor, suffix))
            w.line("  return opsupport::optionalValue<%s>(%s);" % (kind.support, slot))
            w.line("}")
        else:
            fallback = prop.default_value if prop.presence == "default" else kind.zero
            w.line("%s get%s()%s {" % (kind.value_type, accessor, suffix))
            w.line("  return opsupport::valueOr<%s>(%s, %s);" % (kind.support, slot, fallback))
            w.line("}")


def property_setters(w, op):
    for prop in op.properties:
        kind, accessor = prop.kind, camel(prop.name)
        slot = "getProperties().%s" % prop.name
        w.line("void set%sAttr(%s attr) { %s = attr; }" % (accessor, kind.attr_class, slot))
        if kind.name == "any":
            continue
        if kind.name == "unit":
            w.line("void set%s(bool value) {" % accessor)
            w.line("  %s = opsupport::UnitProperty::build(getContext(), value);" % slot)
        elif prop.presence == "optional":
            w.line("void set%s(std::optional<%s> value) {" % (accessor, kind.value_type))
            w.line("  %s = opsupport::optionalAttr<%s>(getContext(), value);" %
                   (slot, kind.support))
        else:
            w.line("void set%s(%s value) {" % (accessor, kind.value_type))
            w.line("  %s = %s::build(getContext(), value);" % (slot, kind.support))
        w.line("}")


def emit_adaptor_base(w, op):
    base = adaptor_base(op)
    w.line("namespace detail {")
    w.line("/// What the adaptors of %s know besides its operands." % op.class_name)
    w.line("class %s {" % base)
    w.line("public:")
    w.indent()
    emit_properties_record(w, op)
    w.line()
    # No default argument of the nested record type: the record is not
    # complete for that until this class is.
    w.line("explicit %s(DictionaryAttr attrs = {}) : attrs(attrs) {}" % base)
    w.call(base, ["DictionaryAttr attrs", "const Properties &properties",
                  "RegionRange regions = {}"], "")
    w.line("    : attrs(attrs), properties(properties), regions(regions) {}")
    w.line("%s(%s op);" % (base, op.class_name))
    w.line()
    w.line("/// Start and length of every operand group among `numOperands` operands.")
    w.line("static opsupport::GroupPositions<%d>" % len(op.operands))
    w.line("getGroupPositions(const Properties &properties, unsigned numOperands);")
    w.line("/// Start and length of operand group `index` among `numOperands` operands.")
    w.line("static std::pair<unsigned, unsigned>")
    w.line("getGroupPosition(const Properties &properties, unsigned index, unsigned numOperands);")
    w.line("std::pair<unsigned, unsigned> getVUKOperandIndexAndLength(unsigned index,")
    w.line("                                                          unsigned numOperands) const {")
    w.line("  return getGroupPosition(properties, index, numOperands);")
    w.line("}")
    w.line()
    w.line("DictionaryAttr getAttributes() const { return attrs; }")
    w.line("std::optional<OperationName> getOperationName() const { return opName; }")
    w.line("const Properties &getProperties() const { return properties; }")
    w.line("RegionRange getRegions() const { return regions; }")
    if op.properties:
        w.line()
        property_getters(w, op, "properties", True)
    w.dedent()
    w.line()
    w.line("protected:")
    w.indent()
    w.line("DictionaryAttr attrs;")
    w.line("std::optional<OperationName> opName;")
    w.line("Properties properties;")
    w.line("RegionRange regions;")
    w.dedent()
    w.line("};")
    w.line("} // namespace detail")
    w.line()


def emit_generic_adaptor(w, op):
    name = "%sGenericAdaptor" % op.class_name
    base = "detail::%s" % adaptor_base(op)
    w.line("/// %s's operand groups and properties over any range of operands." % op.class_name)
    w.line("template <typename RangeT>")
    w.line("class %s" % name)
    w.line("    : public opsupport::GenericAdaptor<%s, RangeT> {" % base)
    w.line("  using Base = opsupport::GenericAdaptor<%s, RangeT>;" % base)
    w.line()
    w.line("public:")
    w.indent()
    w.line("using ValueT = typename Base::ValueT;")
    w.line("using Properties = typename %s::Properties;" % base)
    w.line()
    w.call(name, ["RangeT values", "DictionaryAttr attrs = {}",
                  "const Properties &properties = {}", "RegionRange regions = {}"], "")
    w.line("    : Base(values, %s(attrs, properties, regions)) {}" % base)
    w.line("%s(RangeT values, %s op)" % (name, op.class_name))
    w.line("    : Base(values, %s(op)) {}" % base)
    for index, operand in enumerate(op.operands):
        accessor = camel(operand.name)
        if operand.group == "variadic":
            w.line("RangeT get%s() const { return this->getVUKOperands(%d); }" % (accessor, index))
        else:
            w.line("ValueT get%s() const {" % accessor)
            w.line("  return opsupport::groupValue(this->getVUKOperands(%d));" % index)
            w.line("}")
    w.dedent()
    w.line("};")
    w.line()
    adaptor = "%sAdaptor" % op.class_name
    w.line("class %s : public %s<ValueRange> {" % (adaptor, name))
    w.line("public:")
    w.indent()
    w.line("using %s::%s;" % (name, name))
    w.line("%s(%s op);" % (adaptor, op.class_name))
    w.line()
    w.line("/// Checks the properties alone, reporting at `loc`.")
    w.line("LogicalResult verify(Location loc);")
    w.dedent()
    w.line("};")
    w.line()


def op_traits(op):
    result = []
    for trait in op.traits:
        cxx = TRAITS[trait.name][0]
        result.append(cxx.format(trait.argument) if trait.argument is not None else cxx)
    return result


def effect_list_type():
    return "SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>>"


def emit_op_class(w, op, family):
    cls = op.class_name
    base = "detail::%s" % adaptor_base(op)
    traits = op_traits(op)
    w.line("class %s" % cls)
    w.line("    : public Op<%s," % cls)
    for i, trait in enumerate(traits):
        w.line("                %s%s" % (trait, "," if i + 1 < len(traits) else "> {"))
    w.line("public:")
    w.indent()
    w.line("using Op::Op;")
    for trait in op.traits:
        if trait.name == "OneTypedResult":
            # OneResult names getResult() too; the typed one is meant.
            w.line("using OpTrait::OneTypedResult<%s>::Impl<%s>::getResult;" %
                   (trait.argument, cls))
    w.line("using Properties = %s::Properties;" % base)
    w.line("using Adaptor = %sAdaptor;" % cls)
    w.line("template <typename RangeT> using GenericAdaptor = %sGenericAdaptor<RangeT>;" % cls)
    w.line("using FoldAdaptor = GenericAdaptor<ArrayRef<Attribute>>;")
    w.line()
    w.line('static constexpr StringRef getOperationName() { return "%s.%s"; }' %
           (family.dialect, op.mnemonic))
    w.line("/// Property names in slot order%s." %
           (", then the segment sizes" if op.has_segments else ""))
    w.line("static ArrayRef<StringRef> getAttributeNames();")

    if op.properties:
        w.line()
        # The record itself comes from Op<>::getProperties().
        w.line("//===--- Properties ---===//")
        property_getters(w, op, "getProperties()", False)
        property_setters(w, op)

    w.line()
    w.line("//===--- Operand groups and results ---===//")
    w.line("std::pair<unsigned, unsigned> getVUKOperandIndexAndLength(unsigned index);")
    w.line("OperandRange getVUKOperands(unsigned index);")
    for index, operand in enumerate(op.operands):
        accessor = camel(operand.name)
        if operand.group == "variadic":
            w.line("OperandRange get%s() { return getVUKOperands(%d); }" % (accessor, index))
        else:
            # A single group reads like an optional one, so that an op whose
            # segment sizes are wrong gives a null value rather than a crash.
            w.line("Value get%s() { return opsupport::groupValue(getVUKOperands(%d)); }" %
                   (accessor, index))
    for index, operand in enumerate(op.operands):
        if operand.is_variable:
            w.line("MutableOperandRange get%sMutable() { return opsupport::mutableGroup(*this, %d); }"
                   % (camel(operand.name), index))
    for index, result in enumerate(op.results):
        # The result trait already names a result called "result".
        if result.name == "result":
            continue
        typed = next((t.argument for t in op.traits if t.name == "OneTypedResult"), "Type")
        if typed != "Type":
            w.line("TypedValue<%s> get%s() { return getResult(); }" % (typed, camel(result.name)))
        else:
            w.line("Value get%s() { return getOperation()->getResult(%d); }" %
                   (camel(result.name), index))
    if op.has_trait("ViewLike"):
        # The view is the first result (the trait's answer); its source the
        # first operand.
        w.line("Value getViewSource() { return opsupport::groupValue(getVUKOperands(0)); }")

    w.line()
    w.line("//===--- Properties for the registration record ---===//")
    w.line("static LogicalResult setPropertiesFromAttr(Properties &properties, Attribute attr,")
    w.line("                                           function_ref<InFlightDiagnostic()> emitError);")
    w.line("static Attribute getPropertiesAsAttr(PelmoContext *context, const Properties &properties);")
    if op.has_record:
        w.line("static hash_code computePropertiesHash(const Properties &properties);")
        w.line("static unsigned getPropertiesNestingDepth(const Properties &properties);")
        w.line("static std::optional<Attribute> getInherentAttr(PelmoContext *context,")
        w.line("                                                const Properties &properties,")
        w.line("                                                StringRef name);")
        w.line("static void setInherentAttr(Properties &properties, StringRef name, Attribute value);")
        w.line("static void populateInherentAttrs(PelmoContext *context, const Properties &properties,")
        w.line("                                  NamedAttrList &attrs);")
        w.line("static LogicalResult verifyInherentAttrs(OperationName opName, NamedAttrList &attrs,")
        w.line("                                         function_ref<InFlightDiagnostic()> emitError);")
        if any(p.presence == "default" for p in op.properties):
            w.line("static void populateDefaultProperties(OperationName opName, Properties &properties);")
        w.line("static LogicalResult readProperties(DialectBytecodeReader &reader, OperationState &state);")
        w.line("void writeProperties(DialectBytecodeWriter &writer);")

    w.line()
    w.line("//===--- Builders ---===//")
    forms = build_forms(op)
    for form in forms:
        w.call("static void build", form.declaration(BUILD_PREFIX, True), ";")
    for form in forms:
        w.call("static %s create" % cls,
               form.declaration(["OpBuilder &builder", "Location location"], True), ";")
        w.call("static %s create" % cls, form.declaration(["ImplicitLocOpBuilder &builder"], True),
               ";")

    w.line()
    w.line("//===--- Verification ---===//")
    w.line("LogicalResult verifyInvariantsImpl();")
    w.line("LogicalResult verifyInvariants();")

    w.line()
    w.line("//===--- Printing ---===//")
    w.line("/// What printOptionalAttrDict prints for getAttrDictionary(), without")
    w.line("/// building that dictionary.")
    w.line("void printAttrDict(OpAsmPrinter &printer, ArrayRef<StringRef> elidedAttrs = {});")
    w.line("/// Whether the custom printer can write this op: its results, operand")
    w.line("/// groups and required properties are as defined%s. The print" %
           (" (and customFormHolds())" if op.custom_form_check else ""))
    w.line("/// hook writes any other op (one that failed verification) generically.")
    w.line("bool hasCustomForm();")

    if op.no_effects:
        w.line()
        w.line("//===--- Memory effects: none ---===//")
        w.line("void getEffects(%s &) {}" % effect_list_type())
        w.line("bool hasOnlyReadEffects() { return true; }")
    if op.inferred_type is not None:
        w.line()
        w.line("//===--- Result type: one, fixed by the definition ---===//")
        emit_infer_declaration(w)

    w.line()
    w.line("//===--- Written by hand ---===//")
    w.line("static ParseResult parse(OpAsmParser &parser, OperationState &result);")
    w.line("void print(OpAsmPrinter &printer);")
    if op.custom_form_check:
        w.line("bool customFormHolds();")
    if op.verify:
        w.line("LogicalResult verify();")
    if op.canonicalize:
        w.line("static void getCanonicalizationPatterns(RewritePatternSet &patterns,")
        w.line("                                        PelmoContext *context);")
    if op.fold:
        w.line("OpFoldResult fold(FoldAdaptor adaptor);")
    if op.has_trait("MemoryEffect") and not op.no_effects:
        w.line("void getEffects(%s &effects);" % effect_list_type())
    if op.effect_summary:
        w.line("bool hasOnlyReadEffects();")
    if op.infers and op.inferred_type is None:
        emit_infer_declaration(w)
    for declaration in op.declarations:
        w.line(declaration)
    w.dedent()
    w.line("};")
    w.line()


def emit_infer_declaration(w):
    w.line("static LogicalResult inferReturnTypes(PelmoContext *context,")
    w.line("                                      std::optional<Location> location,")
    w.line("                                      ValueRange operands, DictionaryAttr attributes,")
    w.line("                                      PropertyRef properties, RegionRange regions,")
    w.line("                                      SmallVectorImpl<Type> &inferredReturnTypes);")


def header_includes(family):
    headers = ["amdgpu/OpSupport.h"]
    for op in family.ops:
        for trait in op.traits:
            header = TRAITS[trait.name][1]
            if header and header not in headers:
                headers.append(header)
    return headers + family.cxx_includes


def emit_header(family, source_name):
    w = Writer()
    w.line("// Op classes of %s, generated from %s by amdgpu-opgen. Do not edit." %
           (family.namespace, source_name))
    w.line()
    for header in header_includes(family):
        w.line('#include "%s"' % header)
    w.line()
    w.line("namespace %s {" % family.namespace)
    w.line()
    if family.namespace != SUPPORT_NAMESPACE.rsplit("::", 1)[0]:
        w.line("namespace opsupport = ::%s;" % SUPPORT_NAMESPACE)
        w.line()
    for op in family.ops:
        w.line("class %s;" % op.class_name)
    w.line()
    for op in family.ops:
        w.line("//===" + "-" * 70 + "===//")
        w.line("// %s (%s.%s)" % (op.class_name, family.dialect, op.mnemonic))
        w.line("//===" + "-" * 70 + "===//")
        w.line()
        emit_adaptor_base(w, op)
        w.line("template <typename RangeT> class %sGenericAdaptor;" % op.class_name)
        w.line("class %sAdaptor;" % op.class_name)
        w.line()
        emit_op_class(w, op, family)
        emit_generic_adaptor(w, op)
    w.line("} // namespace %s" % family.namespace)
    w.line()
    for name in identity_classes(family):
        w.line("PELMO_DECLARE_EXPLICIT_TYPE_ID(%s)" % name)
    return w.text()


def identity_classes(family):
    """Op classes and their properties records have fixed identities."""
    names = []
    for op in family.ops:
        names.append("%s::%s" % (family.namespace, op.class_name))
        if op.has_record:
            names.append("%s::detail::%s::Properties" % (family.namespace, adaptor_base(op)))
    return names


#===------------------------------------------------------------------------===#
# The source: checkers and member definitions
#===------------------------------------------------------------------------===#

def used_constraints(family):
    types, attrs = [], []
    for op in family.ops:
        for c in [o.constraint for o in op.operands] + [r.constraint for r in op.results]:
            if c not in types:
                types.append(c)
        for p in op.properties:
            if p.constraint not in attrs:
                attrs.append(p.constraint)
    key = lambda c: (c.number is None, c.number or 0, c.name)
    return sorted(types, key=key), sorted(attrs, key=key)


def emit_type_checker(w, constraint, prefix):
    name = constraint.function_name(prefix)
    w.line("[[maybe_unused]] static inline LogicalResult")
    w.line("%s(Operation *op, Type type," % name)
    w.line("    StringRef valueKind, unsigned valueIndex) {")
    w.indent()
    # The report is a shared call, leaving a checker small enough to inline
    # where it is a template argument (and marked so).
    w.line("if (!(%s))" % substitute(constraint.predicate, "type"))
    w.line("  return opsupport::emitTypeConstraintError(op, valueKind, valueIndex,")
    w.line("      %s, type);" % cxx_string(" must be %s, but got " % constraint.description))
    w.line("return success();")
    w.dedent()
    w.line("}")
    w.line()


def attr_test(constraint, attr_expr, typed_expr):
    """The full test of an attribute constraint on a non-null attribute."""
    if constraint.attr_class == "Attribute":
        return substitute(constraint.predicate or "true", attr_expr)
    if constraint.predicate is None:
        return "isa<%s>(%s)" % (constraint.attr_class, attr_expr)
    return "%s && %s" % (typed_expr, substitute(constraint.predicate, typed_expr))


def emit_attr_checker(w, constraint, prefix):
    name = constraint.function_name(prefix)
    message = cxx_string("' failed to satisfy constraint: %s" % constraint.description)
    w.line("[[maybe_unused]] static LogicalResult")
    w.line("%s(Attribute attr, StringRef attrName," % name)
    w.line("    opsupport::EmitErrorFn emitError) {")
    w.indent()
    if constraint.attr_class != "Attribute" and constraint.predicate is not None:
        w.line("auto typed = dyn_cast_if_present<%s>(attr);" % constraint.attr_class)
        test = attr_test(constraint, "attr", "typed")
    else:
        test = attr_test(constraint, "attr", None)
    w.line("if (attr && !(%s))" % test)
    w.line("  return emitError() << \"attribute '\" << attrName")
    w.line("                     << %s;" % message)
    w.line("return success();")
    w.dedent()
    w.line("}")
    w.line("[[maybe_unused]] static LogicalResult")
    w.line("%s(Operation *op, Attribute attr, StringRef attrName) {" % name)
    w.line("  return %s(attr, attrName," % name)
    w.line("      [op] { return op->emitOpError(); });")
    w.line("}")
    w.line()


def table_name(op):
    return "k%sProperties" % op.class_name


def emit_property_table(w, op, family):
    w.line("constexpr auto %s =" % table_name(op))
    w.line("    opsupport::propertyTable<%s::Properties>(" % op.class_name)
    w.line("    /*segmentSizesPlace=*/%d%s" % (op.segment_sizes_place,
                                               "," if op.slots else ");"))
    for i, prop in enumerate(op.slots):
        checker = prop.constraint.function_name(family.checker_prefix)
        tail = "," if i + 1 < len(op.slots) else ");"
        member = "&%s::Properties::%s" % (op.class_name, prop.name)
        w.line("    opsupport::slot(%s," % member)
        if prop.presence == "default":
            w.line('                    "%s", %s,' % (prop.name, checker))
            w.line("                    [](PelmoContext *context) {")
            w.line("                      return %s::build(context, %s);" %
                   (prop.kind.support, prop.default_value))
            w.line("                    })%s" % tail)
        else:
            w.line('                    "%s", %s)%s' % (prop.name, checker, tail))
    w.line()


def emit_builders(w, op):
    cls = op.class_name
    forms = {f.number: f for f in build_forms(op)}
    props = "state.getOrAddProperties<Properties>()"
    ctx = "builder.getContext()"

    def signature(form, uses_builder=True):
        prefix = BUILD_PREFIX if uses_builder else ["OpBuilder &", "OperationState &state"]
        w.call("void %s::build" % cls, form.declaration(prefix, False), " {")

    # Form 3 holds the logic of the separate-argument forms; the others
    # forward to it.
    form = forms[3]
    signature(form, uses_builder=False)
    w.indent()
    # A null value is a fatal error naming the operand, except for an
    # optional group, where it stands for no value.
    for operand in op.operands:
        if operand.group == "optional":
            w.line("opsupport::addOptionalOperand(state, %s);" % param_name(operand))
        elif operand.group == "single":
            w.line('opsupport::addOperand(state, %s, "%s");' % (param_name(operand), operand.name))
        else:
            w.line('opsupport::addOperands(state, %s, "%s");' % (param_name(operand), operand.name))
    if op.has_record:
        w.line("Properties &properties = %s;" % props)
    if op.has_segments:
        sizes = []
        for operand in op.operands:
            if operand.group == "single":
                sizes.append("1")
            elif operand.group == "optional":
                sizes.append("%s ? 1 : 0" % param_name(operand))
            else:
                sizes.append("opsupport::groupSegmentSize(%s.size())" % param_name(operand))
        w.line("properties.operandSegmentSizes = {%s};" % ", ".join(sizes))
    for prop in op.properties:
        if prop.presence == "required":
            w.line("properties.%s = %s;" % (prop.name, param_name(prop)))
        else:
            w.line("if (%s)" % param_name(prop))
            w.line("  properties.%s = %s;" % (prop.name, param_name(prop)))
    w.line("state.addTypes(resultTypes);")
    w.dedent()
    w.line("}")
    w.line()

    arguments = [p.name for p in forms[3].params[1:]]
    signature(forms[1])
    w.indent()
    if len(op.results) == 1:
        w.call("build", ["builder", "state", "TypeRange(%s)" % forms[1].params[0].name] +
               arguments, ";")
    elif not op.results:
        w.call("build", ["builder", "state", "TypeRange()"] + arguments, ";")
    else:
        types = ", ".join(p.name for p in forms[1].params[:len(op.results)])
        w.line("Type resultTypes[] = {%s};" % types)
        w.call("build", ["builder", "state", "TypeRange(resultTypes)"] + arguments, ";")
    w.dedent()
    w.line("}")
    w.line()
    if 2 in forms:
        signature(forms[2])
        w.indent()
        w.call("build", ["builder", "state", "TypeRange()"] + arguments, ";")
        w.line("opsupport::addInferredResultTypes<%s>(state);" % cls)
        w.dedent()
        w.line("}")
        w.line()

    # The plain-value forms turn their values into attributes and forward to
    # forms 1 to 3.
    def converted(form, skip):
        values = []
        for param, arg in zip(form.params[skip:], op.arguments):
            if isinstance(arg, Property) and arg.plain_type != arg.kind.attr_class:
                values.append("%s::build(%s, %s)" % (arg.kind.support, ctx, param.name))
            else:
                values.append(param.name)
        return values

    for number, target, skip in ((4, 1, len(op.results)), (5, 2, 0), (6, 3, 1)):
        if number not in forms:
            continue
        form = forms[number]
        signature(form)
        head = [p.name for p in form.params[:skip]]
        w.indent()
        w.call("build", ["builder", "state"] + head + converted(form, skip), ";")
        w.dedent()
        w.line("}")
        w.line()

    for number, helper in ((7, "buildFromAttributes"), (8, "buildFromAttributes"),
                           (9, "buildFromProperties"), (10, "buildFromProperties")):
        if number not in forms:
            continue
        signature(forms[number], uses_builder=False)
        w.indent()
        w.call("opsupport::%s<%s>" % (helper, cls),
               ["state"] + [p.name for p in forms[number].params], ";")
        w.dedent()
        w.line("}")
        w.line()

    for form in forms.values():
        names = [p.name for p in form.params]
        w.call("%s %s::create" % (cls, cls),
               form.declaration(["OpBuilder &builder", "Location location"], False), " {")
        w.indent()
        w.call("return opsupport::create<%s>" % cls, ["builder", "location"] + names, ";")
        w.dedent()
        w.line("}")
        w.call("%s %s::create" % (cls, cls),
               form.declaration(["ImplicitLocOpBuilder &builder"], False), " {")
        w.indent()
        w.call("return opsupport::create<%s>" % cls, ["builder", "builder.getLoc()"] + names, ";")
        w.dedent()
        w.line("}")
    w.line()


def value_type_expr(op, name):
    for index, operand in enumerate(op.operands):
        if operand.name == name:
            # The rules run after the group checks: a single group holds its
            # one value by then, at the group's start.
            if operand.group not in ("optional", "variadic"):
                return "operands[groups[%d].first].getType()" % index
            return ("opsupport::groupValue(opsupport::sliceGroup(operands, groups[%d])).getType()"
                    % index)
    for index, result in enumerate(op.results):
        if result.name == name:
            return "getOperation()->getResult(%d).getType()" % index


def emit_verifiers(w, op, family):
    cls = op.class_name
    prefix = family.checker_prefix
    w.line("LogicalResult %s::verifyInvariantsImpl() {" % cls)
    w.indent()
    # The checker of a property (and its message) is reached only when the
    # part of the constraint that the slot class leaves open fails; often
    # none is left.
    tests = [(prop, adaptor_test(prop)) for prop in op.properties]
    tests = [(prop, test) for prop, test in tests if test is not None]
    required = [prop for prop in op.slots if prop.presence == "required"]
    if op.has_record and (tests or required or op.operands):
        w.line("Properties &properties = getProperties();")
    for prop in required:
        w.line("if (!properties.%s)" % prop.name)
        w.line("  return emitOpError(\"requires attribute '%s'\");" % prop.name)
    for prop, test in tests:
        w.line("if (properties.%s && !(%s) &&" % (prop.name, test))
        w.line('    failed(%s(getOperation(), properties.%s, "%s")))' %
               (prop.constraint.function_name(prefix), prop.name, prop.name))
        w.line("  return failure();")
    if op.operands:
        # The group starts are found once for all the group checks and rules.
        props = "properties" if op.has_record else "Properties()"
        w.line("OperandRange operands = getOperation()->getOperands();")
        w.line("auto groups = detail::%s::getGroupPositions(%s, unsigned(operands.size()));" %
               (adaptor_base(op), props))
        w.line("unsigned position = 0;")
    for index, operand in enumerate(op.operands):
        kind = {"optional": "Optional", "variadic": "Variadic"}.get(operand.group, "Single")
        w.line("if (failed(opsupport::verifyOperandGroup<opsupport::GroupKind::%s, %s>(" %
               (kind, operand.constraint.function_name(prefix)))
        w.line("        getOperation(), opsupport::sliceGroup(operands, groups[%d]), position)))" %
               index)
        w.line("  return failure();")
    for index, result in enumerate(op.results):
        w.line("if (failed(%s(getOperation(), getOperation()->getResult(%d).getType(), "
               "\"result\", %d)))" % (result.constraint.function_name(prefix), index, index))
        w.line("  return failure();")
    for rule in op.rules:
        types = ", ".join(value_type_expr(op, name) for name in rule.names)
        w.line("if (!%s({%s}))" % (Rule.HELPERS[rule.kind], types))
        w.line("  return emitOpError(%s);" % cxx_string(rule.message))
    w.line("return success();")
    w.dedent()
    w.line("}")
    w.line()
    w.line("LogicalResult %s::verifyInvariants() {" % cls)
    if op.verify:
        w.line("  if (failed(verifyInvariantsImpl()))")
        w.line("    return failure();")
        w.line("  return verify();")
    else:
        w.line("  return verifyInvariantsImpl();")
    w.line("}")
    w.line()

    full_name = "%s.%s" % (family.dialect, op.mnemonic)
    w.line("LogicalResult %sAdaptor::verify(Location loc) {" % cls)
    w.indent()
    checks = []
    for prop in op.slots:
        if prop.presence == "required":
            checks.append(("!properties.%s" % prop.name,
                           "'%s' op requires attribute '%s'" % (full_name, prop.name)))
    for prop in op.properties:
        test = adaptor_test(prop)
        if test:
            checks.append(("properties.%s && !(%s)" % (prop.name, test),
                           "'%s' op attribute '%s' failed to satisfy constraint: %s" %
                           (full_name, prop.name, prop.constraint.description)))
    if checks:
        w.line("const Properties &properties = getProperties();")
    for test, message in checks:
        w.line("if (%s)" % test)
        w.line("  return emitError(loc, %s);" % cxx_string(message))
    if not checks:
        w.line("(void)loc;")
    w.line("return success();")
    w.dedent()
    w.line("}")
    w.line()


def adaptor_test(prop):
    """The part of a property's constraint that its slot class does not
    already guarantee, or None."""
    constraint = prop.constraint
    slot = "properties.%s" % prop.name
    if prop.kind.attr_class == "Attribute" and constraint.attr_class != "Attribute":
        typed = "cast<%s>(%s)" % (constraint.attr_class, slot)
        if constraint.predicate is None:
            return "isa<%s>(%s)" % (constraint.attr_class, slot)
        return "isa<%s>(%s) && %s" % (constraint.attr_class, slot,
                                      substitute(constraint.predicate, typed))
    if constraint.attr_class == "Attribute":
        return substitute(constraint.predicate or "true", slot) if constraint.predicate else None
    if constraint.attr_class != prop.kind.attr_class:
        typed = "cast<%s>(%s)" % (constraint.attr_class, slot)
        test = "isa<%s>(%s)" % (constraint.attr_class, slot)
        if constraint.predicate:
            test += " && " + substitute(constraint.predicate, typed)
        return test
    if constraint.predicate is None:
        return None
    return substitute(constraint.predicate, slot)


def emit_op_members(w, op, family):
    cls = op.class_name
    base = adaptor_base(op)
    w.line("//===" + "-" * 70 + "===//")
    w.line("// %s" % cls)
    w.line("//===" + "-" * 70 + "===//")
    w.line()
    if op.has_record:
        emit_property_table(w, op, family)
    names = ", ".join('"%s"' % n for n in op.attribute_names)
    w.line("ArrayRef<StringRef> %s::getAttributeNames() {" % cls)
    if names:
        w.line("  static const StringRef names[] = {%s};" % names)
        w.line("  return names;")
    else:
        w.line("  return {};")
    w.line("}")
    w.line()

    w.line("detail::%s::%s(%s op)" % (base, base, cls))
    w.line("    : attrs(op->getDiscardableAttrDictionary()), opName(op->getName()),")
    w.line("      properties(%s), regions(op->getRegions()) {}" %
           ("op.getProperties()" if op.has_record else ""))
    w.line()
    w.line("std::pair<unsigned, unsigned>")
    if op.has_segments:
        w.line("detail::%s::getGroupPosition(const Properties &properties, unsigned index," % base)
        w.line("                             unsigned /*numOperands*/) {")
        w.line("  return opsupport::segmentGroupPosition(opsupport::segmentSizes(properties), index);")
    else:
        flags = ", ".join("true" if o.is_variable else "false" for o in op.operands)
        w.line("detail::%s::getGroupPosition(const Properties &, unsigned index," % base)
        w.line("                             unsigned numOperands) {")
        if op.operands:
            w.line("  static constexpr bool isVariable[] = {%s};" % flags)
            w.line("  return opsupport::fixedGroupPosition(isVariable, index, numOperands);")
        else:
            w.line("  return opsupport::fixedGroupPosition({}, index, numOperands);")
    w.line("}")
    w.line()
    count = len(op.operands)
    w.line("opsupport::GroupPositions<%d>" % count)
    if op.has_segments:
        w.line("detail::%s::getGroupPositions(const Properties &properties," % base)
        w.line("                              unsigned /*numOperands*/) {")
        w.line("  return opsupport::segmentGroupPositions<%d>(opsupport::segmentSizes(properties));"
               % count)
    elif op.operands:
        flags = ", ".join("true" if o.is_variable else "false" for o in op.operands)
        w.line("detail::%s::getGroupPositions(const Properties &, unsigned numOperands) {" % base)
        w.line("  static constexpr bool isVariable[] = {%s};" % flags)
        w.line("  return opsupport::fixedGroupPositions(isVariable, numOperands);")
    else:
        w.line("detail::%s::getGroupPositions(const Properties &, unsigned) {" % base)
        w.line("  return {};")
    w.line("}")
    w.line()
    w.line("std::pair<unsigned, unsigned> %s::getVUKOperandIndexAndLength(unsigned index) {" % cls)
    props = "getProperties()" if op.has_record else "Properties()"
    w.line("  return %s::getGroupPosition(%s, index, getOperation()->getNumOperands());" %
           ("detail::" + base, props))
    w.line("}")
    w.line()
    w.line("OperandRange %s::getVUKOperands(unsigned index) {" % cls)
    w.line("  auto [start, length] = getVUKOperandIndexAndLength(index);")
    w.line("  return opsupport::sliceGroup(getOperation()->getOperands(), start, length);")
    w.line("}")
    w.line()
    w.line("%sAdaptor::%sAdaptor(%s op) : %sGenericAdaptor(op->getOperands(), op) {}" %
           (cls, cls, cls, cls))
    w.line()

    table = table_name(op)
    if op.has_record:
        w.line("LogicalResult %s::setPropertiesFromAttr(Properties &properties, Attribute attr," % cls)
        w.line("    function_ref<InFlightDiagnostic()> emitError) {")
        w.line("  return opsupport::setPropertiesFromAttr(properties, attr, emitError, %s);" % table)
        w.line("}")
        w.line("Attribute %s::getPropertiesAsAttr(PelmoContext *context, const Properties &properties) {" % cls)
        w.line("  return opsupport::getPropertiesAsAttr(context, properties, %s);" % table)
        w.line("}")
        w.line("hash_code %s::computePropertiesHash(const Properties &properties) {" % cls)
        w.line("  return opsupport::computePropertiesHash(properties, %s);" % table)
        w.line("}")
        w.line("unsigned %s::getPropertiesNestingDepth(const Properties &properties) {" % cls)
        w.line("  return opsupport::getPropertiesNestingDepth(properties, %s);" % table)
        w.line("}")
        w.line("std::optional<Attribute> %s::getInherentAttr(PelmoContext *context," % cls)
        w.line("    const Properties &properties, StringRef name) {")
        w.line("  return opsupport::getInherentAttr(context, properties, name, %s);" % table)
        w.line("}")
        w.line("void %s::setInherentAttr(Properties &properties, StringRef name, Attribute value) {" % cls)
        w.line("  opsupport::setInherentAttr(properties, name, value, %s);" % table)
        w.line("}")
        w.line("void %s::populateInherentAttrs(PelmoContext *context, const Properties &properties," % cls)
        w.line("                                  NamedAttrList &attrs) {")
        w.line("  opsupport::populateInherentAttrs(context, properties, attrs, %s);" % table)
        w.line("}")
        w.line("LogicalResult %s::verifyInherentAttrs(OperationName opName, NamedAttrList &attrs," % cls)
        w.line("    function_ref<InFlightDiagnostic()> emitError) {")
        w.line("  return opsupport::verifyInherentAttrs(opName, attrs, emitError, %s);" % table)
        w.line("}")
        if any(p.presence == "default" for p in op.properties):
            w.line("void %s::populateDefaultProperties(OperationName opName, Properties &properties) {" % cls)
            w.line("  opsupport::populateDefaultProperties(opName, properties, %s);" % table)
            w.line("}")
        w.line("LogicalResult %s::readProperties(DialectBytecodeReader &reader, OperationState &state) {" % cls)
        w.line("  return opsupport::readProperties(reader, state.getOrAddProperties<Properties>(), %s);" % table)
        w.line("}")
        w.line("void %s::writeProperties(DialectBytecodeWriter &writer) {" % cls)
        w.line("  opsupport::writeProperties(writer, getContext(), getProperties(), %s);" % table)
        w.line("}")
    else:
        w.line("LogicalResult %s::setPropertiesFromAttr(Properties &, Attribute attr," % cls)
        w.line("    function_ref<InFlightDiagnostic()> emitError) {")
        w.line("  return opsupport::setEmptyPropertiesFromAttr(attr, emitError);")
        w.line("}")
        w.line("Attribute %s::getPropertiesAsAttr(PelmoContext *, const Properties &) {" % cls)
        w.line("  return Attribute();")
        w.line("}")
    w.line("void %s::printAttrDict(OpAsmPrinter &printer, ArrayRef<StringRef> elidedAttrs) {" % cls)
    if op.has_record:
        w.line("  opsupport::printAttrDict(printer, getOperation(), getProperties(), elidedAttrs, %s);"
               % table)
    else:
        w.line("  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs(), elidedAttrs);")
    w.line("}")
    w.line()
    emit_has_custom_form(w, op)
    emit_builders(w, op)
    emit_verifiers(w, op, family)
    emit_fixed_inference(w, op)


def emit_has_custom_form(w, op):
    """What every custom printer needs of an op: the shape its definition
    gives it, so that it never writes an empty clause or misses a value."""
    cls = op.class_name
    w.line("bool %s::hasCustomForm() {" % cls)
    w.indent()
    w.line("Operation *op = getOperation();")
    w.line("if (op->getNumResults() != %d || op->getNumRegions() != 0 || "
           "op->getNumSuccessors() != 0)" % len(op.results))
    w.line("  return false;")
    required = [p for p in op.slots if p.presence == "required"]
    if required or op.has_segments:
        w.line("const Properties &properties = getProperties();")
    if required:
        tests = ["!properties.%s" % p.name for p in required]
        w.line("if (%s)" % tests[0] if len(tests) == 1 else "if (%s ||" % tests[0])
        for i, test in enumerate(tests[1:]):
            w.line("    %s%s" % (test, ")" if i + 2 == len(tests) else " ||"))
        w.line("  return false;")
    singles = sum(1 for o in op.operands if o.group == "single")
    variable = [o for o in op.operands if o.is_variable]
    if op.has_segments:
        kinds = ["Kind::%s" % {"single": "Single", "optional": "Optional",
                               "variadic": "Variadic"}[o.group] for o in op.operands]
        w.line("using Kind = opsupport::GroupKind;")
        lines, current = [], "static constexpr Kind kinds[] = {"
        for i, kind in enumerate(kinds):
            item = kind + (", " if i + 1 < len(kinds) else "};")
            if len("  " * w.depth + current + item.rstrip()) > 96:
                lines.append(current.rstrip())
                current = "    "
            current += item
        for text in lines + [current]:
            w.line(text)
        w.line("if (!opsupport::segmentsFitGroups(opsupport::segmentSizes(properties), kinds,")
        w.line("                                  op->getNumOperands()))")
        w.line("  return false;")
    elif not variable:
        w.line("if (op->getNumOperands() != %d)" % singles)
        w.line("  return false;")
    elif variable[0].group == "optional":
        low = "op->getNumOperands() < %d || " % singles if singles else ""
        w.line("if (%sop->getNumOperands() > %d)" % (low, singles + 1))
        w.line("  return false;")
    elif singles:
        w.line("if (op->getNumOperands() < %d)" % singles)
        w.line("  return false;")
    w.line("return %s;" % ("customFormHolds()" if op.custom_form_check else "true"))
    w.dedent()
    w.line("}")
    w.line()


def emit_fixed_inference(w, op):
    """The result inference an op states by a key: one fixed type."""
    cls = op.class_name
    if op.inferred_type is not None:
        w.line("LogicalResult %s::inferReturnTypes(PelmoContext *context," % cls)
        w.line("    std::optional<Location>, ValueRange, DictionaryAttr, PropertyRef, RegionRange,")
        w.line("    SmallVectorImpl<Type> &inferredReturnTypes) {")
        w.indent()
        w.line("inferredReturnTypes.resize(1);")
        w.line("inferredReturnTypes[0] = %s;" % op.inferred_type)
        w.line("return success();")
        w.dedent()
        w.line("}")
        w.line()


def emit_source(family, source_name, header_name):
    w = Writer()
    w.line("// Generated members of %s, from %s by amdgpu-opgen. Do not edit." %
           (family.namespace, source_name))
    w.line("// Included by the op family's source after %s and the headers" % header_name)
    w.line("// its constraints refer to.")
    w.line()
    w.line("namespace %s {" % family.namespace)
    w.line()
    types, attrs = used_constraints(family)
    w.line("//===--- Constraint checkers ---===//")
    w.line()
    for constraint in types:
        emit_type_checker(w, constraint, family.checker_prefix)
    for constraint in attrs:
        emit_attr_checker(w, constraint, family.checker_prefix)
    for op in family.ops:
        emit_op_members(w, op, family)
    w.line("} // namespace %s" % family.namespace)
    w.line()
    for name in identity_classes(family):
        w.line("PELMO_DEFINE_EXPLICIT_TYPE_ID(%s)" % name)
    return w.text()


def emit_op_list(family):
    names = ["%s::%s" % (family.namespace, op.class_name) for op in family.ops]
    return ",\n".join(names) + "\n"


#===------------------------------------------------------------------------===#
# Driver
#===------------------------------------------------------------------------===#

def write_output(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def load(path):
    family = Family()
    parse_file(path, family, set())
    where = path
    if family.dialect is None or family.namespace is None:
        fail(where, "a definition file needs 'dialect' and 'namespace'")
    for op in family.ops:
        check_op(family, op)
    return family


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("--header", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--op-list")
    args = parser.parse_args(argv)
    try:
        family = load(args.input)
    except DefinitionError as error:
        print(error, file=sys.stderr)
        return 1
    source_name = os.path.basename(args.input)
    write_output(args.header, emit_header(family, source_name))
    write_output(args.source, emit_source(family, source_name,
                                              os.path.basename(args.header)))
    if args.op_list:
        write_output(args.op_list, emit_op_list(family))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
