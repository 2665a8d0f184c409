#!/usr/bin/env python3
"""Checks of the op generator's reading of definition files: what it derives
from an op's data, and the definitions it refuses."""

import os
import runpy
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The generator's file name is no module name; load its definitions directly.
opgen = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, "amdgpu-opgen.py")))

PRELUDE = """
dialect test checkers Test
namespace pelmo::test
type Any 1 "any type" "true"
attr I32 1 "32-bit signless integer attribute" IntegerAttr "$_self.getType().isSignlessInteger(32)"
attr Flag 2 "unit attribute" UnitAttr
"""

SEGMENT_TRAITS = ("ZeroRegions, ZeroResults, ZeroSuccessors, AtLeastNOperands(1), "
                  "AttrSizedOperandSegments, OpInvariants, Bytecode")


def load(text):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "Family.opdef")
        with open(path, "w") as f:
            f.write(PRELUDE + text)
        return opgen.load(path)


class DerivedData(unittest.TestCase):
    def test_old_segment_place_follows_the_byte_order_of_names(self):
        cases = [
            (["boundsCheck", "indexOffset"], 2),
            (["boundsCheck", "resetOffset"], 1),
            (["async", "transferType"], 1),
            (["wordIndex"], 0),
            # Upper case sorts before lower case.
            (["Zeta", "zeta"], 1),
        ]
        for names, place in cases:
            with self.subTest(names=names):
                props = "\n".join("  property %s unit optional Flag" % n for n in names)
                family = load("op AOp a\n  traits %s\n  operand x Any\n  optional y Any\n"
                              "  optional z Any\n%s\n" % (SEGMENT_TRAITS, props))
                op = family.ops[0]
                self.assertEqual(op.segment_sizes_place, place)
                self.assertEqual(op.attribute_names,
                                 sorted(names, key=str.encode) + ["operandSegmentSizes"])

    def test_builder_forms_follow_the_op_data(self):
        cases = [
            # (properties, infers, forms)
            ("  property p i32 optional I32", False, [1, 3, 7, 9]),
            ("  property p i32 required I32", False, [1, 3, 4, 6, 7, 9]),
            ("  property p unit optional Flag", True, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]),
            ("", True, [1, 2, 3, 7, 8, 9, 10]),
        ]
        for props, infers, forms in cases:
            with self.subTest(props=props, infers=infers):
                traits = "ZeroRegions, OneResult, OneTypedResult(Type), ZeroSuccessors, " \
                         "OneOperand, OpInvariants" + (", Bytecode" if props else "") + \
                         (", InferType" if infers else "")
                family = load("op AOp a\n  traits %s\n  operand x Any\n%s\n  result r Any\n"
                              % (traits, props))
                self.assertEqual([f.number for f in opgen.build_forms(family.ops[0])], forms)

    def test_operands_named_like_the_build_parameters(self):
        family = load("op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, "
                      "NOperands(2), OpInvariants\n  operand state Any\n  operand builder Any\n")
        form = opgen.build_forms(family.ops[0])[0]
        self.assertEqual([p.name for p in form.params], ["stateValue", "builderValue"])

    def test_accessor_names(self):
        for name, accessor in [("boundsCheck", "BoundsCheck"), ("row_mask", "RowMask"),
                               ("a_first_scale_lane", "AFirstScaleLane")]:
            self.assertEqual(opgen.camel(name), accessor)


class BufferOpsDefinition(unittest.TestCase):
    """The buffer ops' data as the registration and bytecode records need it."""

    def test_records(self):
        family = opgen.load(os.path.join(HERE, "..", "..", "include", "amdgpu", "ops",
                                         "BufferOps.opdef"))
        ops = {op.class_name: op for op in family.ops}
        raw = ["boundsCheck", "indexOffset", "operandSegmentSizes"]
        cases = [
            # class, inherent names, segments, old-form place, build forms
            ("FatRawBufferCastOp", ["boundsCheck", "resetOffset", "operandSegmentSizes"], 3, 1,
             10),
            ("RawBufferLoadOp", raw, 3, 2, 6),
            ("RawBufferStoreOp", raw, 4, 2, 6),
            ("RawBufferAtomicCmpswapOp", raw, 5, 2, 10),
            ("RawBufferAtomicFaddOp", raw, 4, 2, 10),
            ("RawBufferAtomicFmaxOp", raw, 4, 2, 10),
            ("RawBufferAtomicSmaxOp", raw, 4, 2, 10),
            ("RawBufferAtomicUminOp", raw, 4, 2, 10),
        ]
        self.assertEqual(sorted(ops), sorted(c[0] for c in cases))
        for name, attribute_names, segments, place, forms in cases:
            with self.subTest(name):
                op = ops[name]
                self.assertEqual(op.attribute_names, attribute_names)
                self.assertEqual(len(op.operands), segments)
                self.assertEqual(op.segment_sizes_place, place)
                self.assertEqual(len(opgen.build_forms(op)), forms)
        # The checkers the docs number, with their texts.
        self.assertEqual(family.type_constraints["F32OrPackedF16"].number, 31)
        self.assertEqual(family.type_constraints["SignlessI14"].number, None)
        self.assertEqual(family.attr_constraints["I32Attr"].description,
                         "32-bit signless integer attribute")


class RefusedDefinitions(unittest.TestCase):
    def test_refusals(self):
        cases = [
            ("structural traits out of order",
             "op AOp a\n  traits ZeroResults, ZeroRegions, ZeroSuccessors, ZeroOperands, "
             "OpInvariants\n",
             "must begin its traits with ZeroRegions, ZeroResults"),
            ("an operand count that does not match",
             "op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, NOperands(3), "
             "OpInvariants\n  operand x Any\n  operand y Any\n",
             "has 2 single operands but lists NOperands(3)"),
            ("two variable groups without segment sizes",
             "op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, VariadicOperands, "
             "OpInvariants\n  optional x Any\n  variadic y Any\n",
             "needs AttrSizedOperandSegments"),
            ("properties without the bytecode trait",
             "op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, ZeroOperands, "
             "OpInvariants\n  property p unit optional Flag\n",
             "has a properties record but no Bytecode trait"),
            ("an effect summary without the memory interface",
             "op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, ZeroOperands, "
             "OpInvariants\n  effect-summary\n",
             "has an effect summary but no MemoryEffect trait"),
            ("no effects without the memory interface",
             "op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, ZeroOperands, "
             "OpInvariants\n  no-effects\n",
             "declares no effects but has no MemoryEffect trait"),
            ("no effects beside an effect summary",
             "op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, ZeroOperands, "
             "OpInvariants, MemoryEffect\n  no-effects\n  effect-summary\n",
             "has both an effect summary and no effects"),
            ("an unknown constraint",
             "op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, OneOperand, "
             "OpInvariants\n  operand x Nothing\n",
             "unknown type constraint 'Nothing'"),
            ("a rule over an operand group",
             "op AOp a\n  traits ZeroRegions, OneResult, OneTypedResult(Type), ZeroSuccessors, "
             "VariadicOperands, OpInvariants\n  variadic x Any\n  result r Any\n"
             "  rule same-type r x\n",
             "names the operand group 'x'"),
            ("a unit property with a default",
             "op AOp a\n  traits ZeroRegions, ZeroResults, ZeroSuccessors, ZeroOperands, "
             "OpInvariants, Bytecode\n  property p unit default true Flag\n",
             "a unit property is always optional"),
            ("a checker number used twice", "type Other 1 \"other\" \"true\"\n",
             "type checker number 1 used twice"),
            ("an inferred type without the inference interface",
             "op AOp a\n  traits ZeroRegions, OneResult, OneTypedResult(Type), ZeroSuccessors, "
             "ZeroOperands, OpInvariants\n  result r Any\n"
             "  inferred-type \"IntegerType::get(context, 32)\"\n",
             "has an inferred type but no InferType trait"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(opgen.DefinitionError) as caught:
                    load(text)
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
